/*
 * Converts a recording into bench text in one pass: each record goes to the session, which was
 * given the inference to feed, and the inferred instruments are then written as TOML and loaded
 * once as a test. A step that fails puts its reason in `problems`, and the result then carries no
 * bench.
 */
#include "benchtool/from_trace.h"

#include <sstream>

#include "benchtool/bench_inference.h"
#include "benchtool/bench_toml.h"
#include "benchtool/recording_session.h"
#include "iotrace/recording_reader.h"
#include "simdriver/bench/instrument.h"

namespace orvane::benchtool {

Conversion benchFromRecording(std::istream& input, const std::string& recordingName) {
  Conversion conversion;
  iotrace::RecordingReader reader(input, recordingName);
  BenchInference inference;
  RecordingSession session(inference);
  iotrace::ParsedLine line;
  bool anyLine = false;
  while (reader.next(line)) {
    anyLine = true;
    if (line.record) session.take(*line.record, reader.lineNumber());
    else if (line.note) session.note(*line.note);
  }
  session.finish();
  // The loop ends in the same way at a problem and at the end of the recording, so the reader has
  // to be asked which it was.
  if (!reader.problem().empty()) {
    conversion.problems.push_back(reader.problem());
    return conversion;
  }
  if (session.calls() == 0) {
    conversion.problems.push_back(recordingName + ": no driver calls in the recording" +
                                  std::string(anyLine ? "" : " (it is empty)"));
    return conversion;
  }
  std::vector<std::string> unheld;
  const std::vector<InferredInstrument> instruments = inference.finish(unheld);
  if (instruments.empty()) {
    conversion.problems.push_back(recordingName + ": no instrument answered in the recording (" +
                                  std::to_string(session.calls()) + " calls)");
    return conversion;
  }
  RecordingSummary summary{recordingName,   session.firstTime(), session.lastTime(),    session.calls(),
                           session.notes(), session.leftOut(),   session.leftOutCount()};
  // The list stops growing at kLeftOutShown entries while the count goes on; writeLeftOut turns
  // the difference into a line of its own.
  for (std::string& what : unheld) {
    if (summary.leftOut.size() < kLeftOutShown) summary.leftOut.push_back(std::move(what));
    ++summary.leftOutCount;
  }
  conversion.bench = benchToml(summary, instruments);

  // The bench is checked by the simulator's own loader before anyone gets it.
  std::vector<sim::BenchError> errors;
  sim::loadBench(conversion.bench, "(made from " + recordingName + ")", &errors);
  for (const sim::BenchError& error : errors)
    conversion.problems.push_back("the bench made from " + recordingName +
                                  " does not load: " + sim::benchErrorText(error));
  // Text that failed to load is dropped, so a caller can rely on an empty bench whenever there are
  // problems.
  if (!conversion.problems.empty()) conversion.bench.clear();
  return conversion;
}

Conversion benchFromRecording(const std::string& recording, const std::string& recordingName) {
  std::istringstream input(recording);
  return benchFromRecording(input, recordingName);
}

}  // namespace orvane::benchtool
