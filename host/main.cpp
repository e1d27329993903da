// orvane-host: loads a plugin module the way the REALbasic host does and runs
// scripts against the class it registers, from a file or at a prompt.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "abi/driver_entries.h"
#include "host/checks/call_checks.h"
#include "host/driver_hints.h"
#include "host/interactive/method_reference.h"
#include "host/interactive/prompt.h"
#include "host/interactive/prompt_help.h"
#include "host/registration.h"
#include "host/runtime/names.h"
#include "host/script/builtins.h"
#include "host/script/call_report.h"
#include "host/script/fault_notes.h"
#include "host/script/interpreter.h"
#include "host/script/parser.h"
#include "host/script/simulator_controls.h"
#include "orvane_version.h"
#include "platform/library_loader.h"
#include "platform/process.h"
#include "host/interactive/line_editing.h"
#include "host/interactive/tab_completion.h"
#include "platform/terminal.h"
#include "simdriver/bench/bench_check.h"

namespace {

using namespace orvane;

// A script error, a complaint from the checks at the end or a host string left unreleased gives 1.
// Status 2 stands for a run the host could not set up: bad options, an unreadable file, a faulty
// bench, a module that does not load.
constexpr int kScriptFailed = 1;
constexpr int kHostFailed = 2;

const char* const kUsage =
    "usage: orvane-host [options] [SCRIPT]\n"
    "Runs SCRIPT against the class the module registers, or prompts for statements.\n"
    "  --module PATH      the plugin module (default: the module next to orvane-host)\n"
    "  --driver-dir DIR   the folder of the GPIB-32.DLL the module is to find\n"
    "  --bench FILE       the bench file of the simulated driver (checked before the script runs)\n"
    "  --faults FILE      a file of [[fault]] tables applied over that bench (checked likewise)\n"
    "  --trace            report every call of the class on standard error\n"
    "  --trace-file FILE  report every call of the class to FILE\n"
    "  --seed N           start Rnd's numbers from seed N (default 0: every run gives the same)\n"
    "  --no-checks        let through the calls the host would stop (counts beyond a String,\n"
    "                     lists without NOADDR, result blocks too small), as the real IDE does\n"
    "  --list             show what the module registered, then stop\n"
    "  -i, --interactive  prompt for statements (the default without SCRIPT)\n"
    "  --version          the release of Orvane this host belongs to\n"
    "  -h, --help         this text\n";

// An empty string means the option was not given; main tests the fields with empty() and keeps no
// separate flags. An empty value on the command line therefore counts as absent.
struct Options {
  std::string module;
  std::vector<std::string> driverFolders;
  std::string script;
  std::string bench;
  std::string faults;
  bool trace = false;
  bool checks = true;
  std::string traceFile;
  bool list = false;
  bool interactive = false;
  std::uint64_t seed = 0;
};

// Reads the arguments from left to right and returns false once it has printed what is wrong. A
// repeated option overwrites its earlier value, except --driver-dir, which collects folders in
// order. --version and --help end the process on the spot, so a bad argument before them still
// fails, while one after them is not seen.
bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Takes the next argument as the value and moves the loop's own index past it, so that it is
    // not read again as an option or a script. Whatever stands there is taken, even if it begins
    // with a dash.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        std::cerr << "orvane-host: " << argument << " needs a value\n" << kUsage;
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (argument == "--module") {
      if (!value(options.module)) return false;
    } else if (argument == "--driver-dir") {
      std::string folder;
      if (!value(folder)) return false;
      options.driverFolders.push_back(folder);
    } else if (argument == "--bench") {
      if (!value(options.bench)) return false;
    } else if (argument == "--faults") {
      if (!value(options.faults)) return false;
    } else if (argument == "--trace") {
      options.trace = true;
    } else if (argument == "--seed") {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      // strtoull leaves `end` at the first character it did not use: "12x" stops at the x and is
      // refused. Empty text would pass that test, as `end` is then at the terminator, and "-1"
      // would be converted to a huge unsigned number, so both are refused separately.
      options.seed = std::strtoull(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || text[0] == '-') {
        std::cerr << "orvane-host: --seed takes a whole number from 0, not " << text << "\n";
        return false;
      }
    } else if (argument == "--no-checks") {
      options.checks = false;
    } else if (argument == "--trace-file") {
      if (!value(options.traceFile)) return false;
      options.trace = true;
    } else if (argument == "--list") {
      options.list = true;
    } else if (argument == "-i" || argument == "--interactive") {
      options.interactive = true;
    } else if (argument == "--version") {
      std::cout << "orvane-host " << kReleaseVersion << "\n";
      std::exit(0);
    } else if (argument == "-h" || argument == "--help") {
      std::cout << kUsage;
      std::exit(0);
    } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
      std::cerr << "orvane-host: unknown option " << argument << "\n" << kUsage;
      return false;
    } else if (options.script.empty()) {
      // A lone "-" gets here too, since the option test above lets it through; readFile takes it
      // as standard input.
      options.script = argument;
    } else {
      std::cerr << "orvane-host: one script at a time\n" << kUsage;
      return false;
    }
  }
  return true;
}

// The module beside orvane-host, or, when orvane-host sits in a folder
// "tools" (as in the release), beside that folder; nullopt when neither
// holds it.
std::optional<std::string> defaultModulePath(const char* program) {
  // Three sources in turn: the system's answer, the folder part of argv[0], and the current
  // folder. The last serves when argv[0] is a bare name such as "orvane-host", which has no folder
  // part.
  std::filesystem::path folder = platform::executableFolder();
  if (folder.empty()) folder = std::filesystem::path(program).parent_path();
  if (folder.empty()) folder = ".";
  const std::string fileName = std::string("Orvane") + platform::moduleFileSuffix();
  // The comparison with "tools" needs the last component of the path. For example,
  // "/opt/x/tools/." normalises to "/opt/x/tools/", whose filename is empty; parent_path then
  // gives "/opt/x/tools", whose filename is "tools".
  folder = folder.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // a final separator
  std::vector<std::filesystem::path> places{folder / fileName};
  if (host::sameNameIgnoringCase(folder.filename().string(), "tools"))
    places.push_back(folder.parent_path() / fileName);
  // An empty answer from fileReadProblem means the file can be read. The places are tried in
  // order, so a module right beside the program wins over one beside the tools folder.
  for (const std::filesystem::path& place : places)
    if (platform::fileReadProblem(place.string()).empty()) return place.string();
  return std::nullopt;
}

// Lets the module's lookup of the driver by name find the one in `folder`, as
// a host that ships the driver beside itself would arrange.
bool addDriverFolder(const std::string& folder, std::string* error) {
  const std::string path = folder + "/" + abi::kDriverLibraryName;
  // The folder is tested before the file so that a mistyped folder gets its own message and not
  // the one about a missing driver. `error` is written only when the result is false.
  if (!platform::folderExists(folder)) {
    *error = "the driver folder " + folder + " does not exist";
    return false;
  }
  if (!platform::fileReadProblem(path).empty()) {
    *error = "the driver folder " + folder + " holds no " + abi::kDriverLibraryName;
    return false;
  }
  if (platform::addLibrarySearchFolder(folder.c_str())) return true;
  // Where the search is fixed at start-up, the driver loaded now by its path
  // is the one the module's lookup by name finds.
  if (platform::loadLibraryFile(path.c_str()) != nullptr) return true;
  *error = "cannot load " + path + " (system error " + std::to_string(platform::lastSystemError()) +
           "): " + platform::lastLoaderMessage();
  return false;
}

// The simulated driver reads its bench at its first call and, when the file
// has a fault, goes on with no instruments. The host runs the same check
// first, so that such a run stops before it starts.
void showWarnings(const std::vector<sim::BenchFault>& warnings) {
  for (const sim::BenchFault& warning : warnings)
    std::cerr << "orvane-host: " << sim::formatBenchFault(warning) << "\n";
}

// Warnings are printed but do not stop the run; a single fault does. `namedBy` tells the user
// whether the option or the environment variable brought in the file.
bool benchLoads(const std::string& path, const std::string& namedBy) {
  std::vector<sim::BenchFault> warnings;
  const std::vector<sim::BenchFault> faults = sim::checkBenchFile(path, &warnings);
  showWarnings(warnings);
  if (faults.empty()) return true;
  std::cerr << "orvane-host: the bench file " << path << " (" << namedBy << ") has " << faults.size()
            << (faults.size() == 1 ? " fault" : " faults") << ":\n";
  for (const sim::BenchFault& fault : faults) std::cerr << sim::formatBenchFault(fault) << "\n";
  return false;
}

// The same for a fault file, against the bench it is applied over.
bool faultsLoad(const std::string& path, const std::string& namedBy, const std::string& benchPath) {
  // `benchPath` may be empty, when neither the option nor the environment names a bench.
  std::vector<sim::BenchFault> warnings;
  const std::vector<sim::BenchFault> faults = sim::checkFaultFile(path, benchPath, &warnings);
  showWarnings(warnings);
  if (faults.empty()) return true;
  std::cerr << "orvane-host: the fault file " << path << " (" << namedBy << ") has " << faults.size()
            << (faults.size() == 1 ? " fault" : " faults") << ":\n";
  for (const sim::BenchFault& fault : faults) std::cerr << sim::formatBenchFault(fault) << "\n";
  return false;
}

// Reads the whole input into `text`, which stays untouched when the result is false. Files are
// opened in binary mode, so line ends reach the parser as they are stored.
bool readFile(const std::string& path, std::string& text) {
  if (path == "-") {
    std::ostringstream buffer;
    buffer << std::cin.rdbuf();
    text = buffer.str();
    return true;
  }
  if (!platform::fileReadProblem(path).empty()) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  text = buffer.str();
  return true;
}

// Parsing and running share one try block, so a syntax error and an error during the run are
// reported alike and give the same status. Only ScriptError is caught here.
int runScriptFile(script::Interpreter& interpreter, const std::string& path, const host::PromptHelp& help) {
  std::string source;
  if (!readFile(path, source)) {
    const std::string problem = path == "-" ? "" : platform::fileReadProblem(path);
    std::cerr << "orvane-host: cannot read the script " << path << (problem.empty() ? "" : ": " + problem) << "\n";
    return kHostFailed;
  }
  try {
    interpreter.run(script::parseProgram(source, path == "-" ? "<stdin>" : path));
  } catch (const script::ScriptError& error) {
    // What the script printed before it failed must come out ahead of the message, as the two go
    // to different streams.
    std::cout.flush();
    std::cerr << error.describe() << help.nearestHint(error.what()) << "\n";
    for (const script::ScriptError& further : error.further())
      std::cerr << further.describe() << help.nearestHint(further.what()) << "\n";
    return kScriptFailed;
  }
  return 0;
}

}  // namespace

// The order of the steps matters. Files are checked first, so that a bad path or bench stops the
// run before any module code runs. The environment variables and driver folders are set up before
// the module loads, so that they are in place by the time it looks for its driver.
int main(int argc, char** argv) {
  platform::useBinaryStandardOutput();
  Options options;
  if (!parseOptions(argc, argv, options)) return kHostFailed;
  const bool moduleNamed = !options.module.empty();
  if (!moduleNamed) {
    const std::optional<std::string> found = defaultModulePath(argv[0]);
    if (!found) {
      std::cerr << "orvane-host: no Orvane" << platform::moduleFileSuffix() << " beside orvane-host"
                << " (nor beside its folder, when that is a tools folder); name the module with --module PATH\n";
      return kHostFailed;
    }
    options.module = *found;
  }
  // The log of releases is for tests; a long script must not grow it.
  host::HostRuntime::instance().keepUnlockLog(false);

  if (!options.script.empty() && options.script != "-") {
    if (const std::string problem = platform::fileReadProblem(options.script); !problem.empty()) {
      std::cerr << "orvane-host: cannot read the script " << options.script << ": " << problem << "\n";
      return kHostFailed;
    }
  }
  // The option wins over the variable, and the path is exported only after it has passed the
  // check. A variable set to nothing counts as unset.
  if (!options.bench.empty()) {
    if (!benchLoads(options.bench, "--bench")) return kHostFailed;
    platform::setEnvironmentVariable("ORVANE_SIM_BENCH", options.bench);
  } else if (const char* named = std::getenv("ORVANE_SIM_BENCH"); named != nullptr && *named != '\0') {
    if (!benchLoads(named, "ORVANE_SIM_BENCH")) return kHostFailed;
  }
  // Read again because the branch above may just have set it: after --bench a.toml this yields
  // "a.toml", otherwise whatever the environment held. The fault file is then checked against the
  // bench that will be in force.
  const char* benchNamed = std::getenv("ORVANE_SIM_BENCH");
  const std::string benchPath = benchNamed != nullptr ? benchNamed : "";
  if (!options.faults.empty()) {
    if (!faultsLoad(options.faults, "--faults", benchPath)) return kHostFailed;
    platform::setEnvironmentVariable("ORVANE_SIM_FAULTS", options.faults);
  } else if (const char* named = std::getenv("ORVANE_SIM_FAULTS"); named != nullptr && *named != '\0') {
    if (!faultsLoad(named, "ORVANE_SIM_FAULTS", benchPath)) return kHostFailed;
  }

  for (const std::string& folder : options.driverFolders) {
    std::string reason;
    if (!addDriverFolder(folder, &reason)) {
      std::cerr << "orvane-host: " << reason << "\n";
      return kHostFailed;
    }
  }

  // A warning only; the run goes on. It is given for --bench alone, not for a bench that came from
  // the environment.
  if (!options.bench.empty()) {
    if (const std::string why = host::benchWithoutSimulator(); !why.empty())
      std::cerr << "orvane-host: --bench has no effect: " << why << "\n";
  }

  std::string reason;
  const std::optional<host::LoadedModule> module = host::loadModule(options.module, &reason);
  if (!module) {
    std::cerr << "orvane-host: " << reason << "\n";
    return kHostFailed;
  }
  // `classes` lives until main returns, longer than the interpreter built from it and the
  // PromptHelp that keeps a reference to one of its elements.
  const auto classes = host::registerModule(module->main, &reason);
  if (!classes) {
    std::cerr << "orvane-host: " << options.module << ": " << reason << "\n";
    return kHostFailed;
  }
  if (options.list) {
    for (const host::RegisteredClass& definition : *classes) std::cout << host::describeRegistration(definition);
    return 0;
  }

  // The block destroys the interpreter, the reporter and the checks before the live strings are
  // counted below; a string still held at that point would be reported as never released.
  int status = 0;
  {
    script::Interpreter interpreter(*classes, std::cout);
    script::seedRnd(options.seed);
    script::useSimulatorClock();
    host::CallChecks checks;
    if (options.checks) interpreter.setGuard(&checks);
    const bool interactive = options.interactive || options.script.empty();
    std::ofstream traceFile;
    if (!options.traceFile.empty()) {
      traceFile.open(options.traceFile, std::ios::binary);
      if (!traceFile) {
        std::cerr << "orvane-host: cannot write the trace file " << options.traceFile << "\n";
        return kHostFailed;
      }
    }
    // At the prompt the calls appear among the replies on standard output. In a script run they go
    // to standard error, which keeps the script's own output separate.
    std::ostream& report = traceFile.is_open() ? traceFile : interactive ? std::cout : std::cerr;
    // A trace file named *.jsonl gets JSON Lines, as the drivers' traces do.
    const std::string jsonEnding = ".jsonl";
    // The length test must come first: for "a.log" the subtraction 5 - 6 would wrap round and
    // compare would throw. For "run.jsonl" the comparison starts at 9 - 6 = 3. Case counts, so
    // "RUN.JSONL" gets the text form.
    const bool json =
        traceFile.is_open() && options.traceFile.size() >= jsonEnding.size() &&
        options.traceFile.compare(options.traceFile.size() - jsonEnding.size(), jsonEnding.size(), jsonEnding) == 0;
    script::CallReporter reporter(interpreter, report, !interactive,
                                  json ? script::CallReporter::Form::JsonLines : script::CallReporter::Form::Text);
    // The hint is the interpreter's observer in every run. It is handed the reporter only at the
    // prompt or with tracing on, and null otherwise.
    host::MissingDriverHint driverHint(interpreter, std::cerr, interactive || options.trace ? &reporter : nullptr);
    interpreter.setObserver(&driverHint);
    if (interactive || options.trace) {
      // Never destroyed: the driver may tell it a note until the process ends.
      static auto* faultNotes = new script::FaultNotes;
      if (faultNotes->listen()) reporter.showFaultNotes(faultNotes);
    }
    if (interactive) {
      interpreter.setInteractive(true);
      // front() is valid because registerModule treats a module without a class as a failure.
      const std::string& name = classes->front().name;
      interpreter.run(script::parseProgram("Dim g As New " + name, "<start>"));
      const host::RegisteredClass& definition = classes->front();
      std::cout << "orvane-host: class " << name << " (" << definition.methods.size() << " methods, "
                << definition.properties.size() << " properties, " << definition.constants.size()
                << " constants); g is a New " << name
                << ". One statement a line; help for the class; Exit or end of input to stop.\n";
      // Static, since the interrupt handler is given its address and may use it after this block
      // has ended; atomic, since it can be set while other code is running. The interpreter, the
      // editors and the prompt all watch this one flag.
      static std::atomic<bool> interrupt{false};
      platform::catchInterrupts(&interrupt);
      interpreter.setInterruptFlag(&interrupt);
      const host::PromptHelp help(definition, interpreter, host::methodReference(), host::statusReference());
      // Both lambdas hold `help` by reference, so it is declared before the editors that use them.
      // `completer` returns the bare candidates, while `tab` returns the finished edit that
      // openTerminalEditor expects.
      auto completer = [&help](std::string_view before) { return help.complete(before); };
      auto tab = [&help](std::string_view before) { return host::tabEdit(before, help.complete(before)); };
      std::unique_ptr<platform::LineEditor> editor =
          platform::openTerminalEditor(platform::historyFilePath(), tab, &interrupt);
      // Where the system has no line editor, the host edits on the console itself.
      if (!editor) {
        if (std::unique_ptr<platform::KeyConsole> console = platform::openKeyConsole(&interrupt))
          editor = std::make_unique<host::KeyLineEditor>(std::move(console), platform::historyFilePath(), completer);
      }
      // The last resort, used when neither editor could be opened: plain lines from standard
      // input.
      host::StreamLines plain(std::cin, std::cout, &interrupt);
      status = host::runPrompt(interpreter, editor ? *editor : plain, std::cout, std::cerr, "<stdin>",
                               host::PromptSettings{&help, &interrupt});
    } else {
      const host::PromptHelp help(classes->front(), interpreter, host::methodReference(), host::statusReference());
      status = runScriptFile(interpreter, options.script, help);
    }
    std::cout.flush();
    // A rehearsal whose faults never happened did not rehearse them: say so.
    for (const std::string& note : script::FaultNotes::dormant()) std::cerr << "orvane-host: " << note << "\n";
    // The checks are asked once the script is over, and any complaint makes the status 1, whatever
    // it was before.
    for (const std::string& error : checks.finish()) {
      std::cerr << error << "\n";
      status = kScriptFailed;
    }
    // Must happen inside the block: the guard, observer and reporter were declared after the
    // interpreter and are destroyed before it, so they still exist while its contents are cleared.
    interpreter.clear();
  }
  std::cout.flush();
  if (const std::size_t alive = host::HostRuntime::instance().liveStrings(); alive != 0) {
    std::cerr << "orvane-host: " << alive << " host string" << (alive == 1 ? " was" : "s were") << " never released\n";
    // Unreleased strings turn only a success into a failure; an earlier failure keeps its own
    // status.
    if (status == 0) status = kScriptFailed;
  }
  return status;
}
