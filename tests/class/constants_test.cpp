// Every constant the class registers, in order, parses in the host's syntax
// to the value the driver gives it. The table below states the values a
// second time, on purpose, to check the declarations against.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/class/script_session.h"

namespace orvane::test {
namespace {

// One expected row, matched to the registered constant at the same index.
struct NamedValue {
  const char* name;
  // Signed and 32 bits wide, so 32768 and 65535 stay positive while ALL_SAD_GPIB and the two
  // special timeouts can be negative.
  std::int32_t value;
};

// Order is part of the check, so a constant added to the class needs its row at the same position
// here; one inserted elsewhere shifts every later comparison. Values may repeat, as with WCFG_GPIB
// and ECFG_GPIB or the Ibc and Iba groups, so a row is identified by its name and place, never by
// its value.
const NamedValue kConstantValues[] = {
    {"UNL_GPIB", 63},
    {"UNT_GPIB", 95},
    {"GTL_GPIB", 1},
    {"SDC_GPIB", 4},
    {"PPC_GPIB", 5},
    {"GET_GPIB", 8},
    {"TCT_GPIB", 9},
    {"LLO_GPIB", 17},
    {"DCL_GPIB", 20},
    {"PPU_GPIB", 21},
    {"SPE_GPIB", 24},
    {"SPD_GPIB", 25},
    {"PPE_GPIB", 96},
    {"PPD_GPIB", 112},
    {"ERR_GPIB", 32768},
    {"TIMO_GPIB", 16384},
    {"END_GPIB", 8192},
    {"SRQI_GPIB", 4096},
    {"RQS_GPIB", 2048},
    {"CMPL_GPIB", 256},
    {"LOK_GPIB", 128},
    {"REM_GPIB", 64},
    {"CIC_GPIB", 32},
    {"ATN_GPIB", 16},
    {"TACS_GPIB", 8},
    {"LACS_GPIB", 4},
    {"DTAS_GPIB", 2},
    {"DCAS_GPIB", 1},
    {"EDVR_GPIB", 0},
    {"ECIC_GPIB", 1},
    {"ENOL_GPIB", 2},
    {"EADR_GPIB", 3},
    {"EARG_GPIB", 4},
    {"ESAC_GPIB", 5},
    {"EABO_GPIB", 6},
    {"ENEB_GPIB", 7},
    {"EDMA_GPIB", 8},
    {"EOIP_GPIB", 10},
    {"ECAP_GPIB", 11},
    {"EFSO_GPIB", 12},
    {"EBUS_GPIB", 14},
    {"ESTB_GPIB", 15},
    {"ESRQ_GPIB", 16},
    {"ETAB_GPIB", 20},
    {"ELCK_GPIB", 21},
    {"EARM_GPIB", 22},
    {"EHDL_GPIB", 23},
    {"EWIP_GPIB", 26},
    {"ERST_GPIB", 27},
    {"EPWR_GPIB", 28},
    {"WCFG_GPIB", 24},
    {"ECFG_GPIB", 24},
    {"BIN_GPIB", 4096},
    {"XEOS_GPIB", 2048},
    {"REOS_GPIB", 1024},
    {"TNONE_GPIB", 0},
    {"T10us_GPIB", 1},
    {"T30us_GPIB", 2},
    {"T100us_GPIB", 3},
    {"T300us_GPIB", 4},
    {"T1ms_GPIB", 5},
    {"T3ms_GPIB", 6},
    {"T10ms_GPIB", 7},
    {"T30ms_GPIB", 8},
    {"T100ms_GPIB", 9},
    {"T300ms_GPIB", 10},
    {"T1s_GPIB", 11},
    {"T3s_GPIB", 12},
    {"T10s_GPIB", 13},
    {"T30s_GPIB", 14},
    {"T100s_GPIB", 15},
    {"T300s_GPIB", 16},
    {"T1000s_GPIB", 17},
    {"NO_SAD_GPIB", 0},
    {"ALL_SAD_GPIB", -1},
    {"IbcPAD_GPIB", 1},
    {"IbcSAD_GPIB", 2},
    {"IbcTMO_GPIB", 3},
    {"IbcEOT_GPIB", 4},
    {"IbcPPC_GPIB", 5},
    {"IbcREADDR_GPIB", 6},
    {"IbcAUTOPOLL_GPIB", 7},
    {"IbcCICPROT_GPIB", 8},
    {"IbcIRQ_GPIB", 9},
    {"IbcSC_GPIB", 10},
    {"IbcSRE_GPIB", 11},
    {"IbcEOSrd_GPIB", 12},
    {"IbcEOSwrt_GPIB", 13},
    {"IbcEOScmp_GPIB", 14},
    {"IbcEOSchar_GPIB", 15},
    {"IbcPP2_GPIB", 16},
    {"IbcTIMING_GPIB", 17},
    {"IbcDMA_GPIB", 18},
    {"IbcReadAdjust_GPIB", 19},
    {"IbcWriteAdjust_GPIB", 20},
    {"IbcSendLLO_GPIB", 23},
    {"IbcSPollTime_GPIB", 24},
    {"IbcPPollTime_GPIB", 25},
    {"IbcEndBitIsNormal_GPIB", 26},
    {"IbcUnAddr_GPIB", 27},
    {"IbcSignalNumber_GPIB", 28},
    {"IbcBlockIfLocked_GPIB", 29},
    {"IbcHSCableLength_GPIB", 31},
    {"IbcIst_GPIB", 32},
    {"IbcRsv_GPIB", 33},
    {"IbcLON_GPIB", 34},
    {"IbaPAD_GPIB", 1},
    {"IbaSAD_GPIB", 2},
    {"IbaTMO_GPIB", 3},
    {"IbaEOT_GPIB", 4},
    {"IbaPPC_GPIB", 5},
    {"IbaREADDR_GPIB", 6},
    {"IbaAUTOPOLL_GPIB", 7},
    {"IbaCICPROT_GPIB", 8},
    {"IbaIRQ_GPIB", 9},
    {"IbaSC_GPIB", 10},
    {"IbaSRE_GPIB", 11},
    {"IbaEOSrd_GPIB", 12},
    {"IbaEOSwrt_GPIB", 13},
    {"IbaEOScmp_GPIB", 14},
    {"IbaEOSchar_GPIB", 15},
    {"IbaPP2_GPIB", 16},
    {"IbaTIMING_GPIB", 17},
    {"IbaDMA_GPIB", 18},
    {"IbaReadAdjust_GPIB", 19},
    {"IbaWriteAdjust_GPIB", 20},
    {"IbaSendLLO_GPIB", 23},
    {"IbaSPollTime_GPIB", 24},
    {"IbaPPollTime_GPIB", 25},
    {"IbaEndBitIsNormal_GPIB", 26},
    {"IbaUnAddr_GPIB", 27},
    {"IbaSignalNumber_GPIB", 28},
    {"IbaBlockIfLocked_GPIB", 29},
    {"IbaHSCableLength_GPIB", 31},
    {"IbaIst_GPIB", 32},
    {"IbaRsv_GPIB", 33},
    {"IbaLON_GPIB", 34},
    {"IbaSerialNumber_GPIB", 35},
    {"IbaBNA_GPIB", 512},
    {"NULLend_GPIB", 0},
    {"NLend_GPIB", 1},
    {"DABend_GPIB", 2},
    {"STOPend_GPIB", 256},
    {"NOADDR_GPIB", 65535},
    {"ValidEOI_GPIB", 128},
    {"ValidATN_GPIB", 64},
    {"ValidSRQ_GPIB", 32},
    {"ValidREN_GPIB", 16},
    {"ValidIFC_GPIB", 8},
    {"ValidNRFD_GPIB", 4},
    {"ValidNDAC_GPIB", 2},
    {"ValidDAV_GPIB", 1},
    {"BusEOI_GPIB", 32768},
    {"BusATN_GPIB", 16384},
    {"BusSRQ_GPIB", 8192},
    {"BusREN_GPIB", 4096},
    {"BusIFC_GPIB", 2048},
    {"BusNRFD_GPIB", 1024},
    {"BusNDAC_GPIB", 512},
    {"BusDAV_GPIB", 256},
    {"TIMMEDIATE_GPIB", -1},
    {"TINFINITE_GPIB", -2},
    {"MAX_LOCKSHARENAME_LENGTH_GPIB", 64},
};

TEST(Constants, EachRowParsesToItsValueInOrder) {
  ScriptSession session;
  // Fatal on purpose: the loop uses one index for both lists, and a shorter list of constants
  // would be read past its end.
  ASSERT_EQ(session.klass.constants.size(), std::size(kConstantValues));
  for (std::size_t i = 0; i < std::size(kConstantValues); ++i) {
    // Adds the declaration to any failure below, including a parse error, where there is no parsed
    // name to show.
    SCOPED_TRACE(session.klass.constants[i].declarationText);
    std::string error;
    // Parses the text as the host would. "UNL_GPIB = &h3f" gives 3 * 16 + 15 = 63. "BusEOI_GPIB =
    // &h8000" must give 32768, not the -32768 that a signed 16-bit reading would produce.
    const auto parsed = host::parseConstantDeclaration(session.klass.constants[i].declarationText, &error);
    // Stops the test here, because the result is dereferenced next.
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->name, kConstantValues[i].name) << "row " << i + 1;
    EXPECT_EQ(parsed->value, kConstantValues[i].value) << "row " << i + 1;
  }
}

// Checks spelling, which the value check can't see: &h014 and &h0014 both parse to 20, and the
// second space in "T30us_GPIB =  2" makes no difference to its value.
TEST(Constants, TextsKeptExactlyAsDeclared) {
  ScriptSession session;
  const auto& rows = session.klass.constants;
  // A literal count, independent of the table above, so a row removed from both the table and the
  // class is still noticed.
  ASSERT_EQ(rows.size(), 163u);
  EXPECT_EQ(rows.front().declarationText, "UNL_GPIB = &h3f");
  EXPECT_EQ(rows.back().declarationText, "MAX_LOCKSHARENAME_LENGTH_GPIB = 64");
  // A sample of the spellings most easily lost to tidying: doubled spaces, leading zeros, negative
  // numbers, and the same value written in decimal for ERR_GPIB but in hex for BusEOI_GPIB.
  const char* exact[] = {
      "T30us_GPIB =  2",
      "IbcWriteAdjust_GPIB = &h014",
      "IbaWriteAdjust_GPIB = &h0014",
      "IbcSC_GPIB = &h000A",
      "ALL_SAD_GPIB = -1",
      "TIMMEDIATE_GPIB = -1",
      "TINFINITE_GPIB = -2",
      "NOADDR_GPIB = 65535",
      "ERR_GPIB = 32768",
      "BusEOI_GPIB = &h8000",
      "WCFG_GPIB = 24",
      "ECFG_GPIB = 24",
  };
  for (const char* text : exact) {
    // Counts matches instead of finding the first, so a missing text (0) and a duplicated one (2)
    // both fail.
    const auto found = std::count_if(rows.begin(), rows.end(),
                                     [&](const host::RegisteredConstant& row) { return row.declarationText == text; });
    EXPECT_EQ(found, 1) << text;
  }
  const auto wcfg = session.klass.findConstant("WCFG_GPIB");
  const auto ecfg = session.klass.findConstant("ECFG_GPIB");
  // Both must be found before their order means anything.
  ASSERT_TRUE(wcfg && ecfg);
  // The two constants share the value 24, so swapping them would leave the values in order and
  // show only in the names and here.
  EXPECT_LT(wcfg, ecfg) << "WCFG_GPIB first";
}

TEST(Constants, RowWordsBesideTheTextAreZero) {
  ScriptSession session;
  // Reads the raw table through the address held in the class record, because the registered rows
  // used in the other tests are reached by their text alone.
  const auto* rows = reinterpret_cast<const abi::Word*>(session.klass.record[abi::kClassConstants]);
  // The bound comes from the record as well, so the walk covers exactly the rows the class
  // declares to the host.
  for (std::size_t i = 0; i < session.klass.record[abi::kClassConstantCount]; ++i) {
    // Row i starts at word i * kConstantEntryWords. Its first word is the text; the two after it
    // must be zero.
    EXPECT_EQ(rows[i * abi::kConstantEntryWords + 1], 0u);
    EXPECT_EQ(rows[i * abi::kConstantEntryWords + 2], 0u);
  }
}

}  // namespace
}  // namespace orvane::test
