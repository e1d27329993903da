// The 163 constants of the class Orvane: declarations the host parses at
// registration; no code reads them.
#include "class/class_tables.h"

namespace orvane::klass {
namespace {

// clang-format off
#define ORVANE_CLASS_CONSTANTS(X) \
  /* Interface command bytes */ \
  X("UNL_GPIB = &h3f") \
  X("UNT_GPIB = &h5f") \
  X("GTL_GPIB = &h01") \
  X("SDC_GPIB = &h04") \
  X("PPC_GPIB = &h05") \
  X("GET_GPIB = &h08") \
  X("TCT_GPIB = &h09") \
  X("LLO_GPIB = &h11") \
  X("DCL_GPIB = &h14") \
  X("PPU_GPIB = &h15") \
  X("SPE_GPIB = &h18") \
  X("SPD_GPIB = &h19") \
  X("PPE_GPIB = &h60") \
  X("PPD_GPIB = &h70") \
  /* Status word bits (ibsta) */ \
  X("ERR_GPIB = 32768") \
  X("TIMO_GPIB = 16384") \
  X("END_GPIB = 8192") \
  X("SRQI_GPIB = 4096") \
  X("RQS_GPIB = 2048") \
  X("CMPL_GPIB = 256") \
  X("LOK_GPIB = 128") \
  X("REM_GPIB = 64") \
  X("CIC_GPIB = 32") \
  X("ATN_GPIB = 16") \
  X("TACS_GPIB = 8") \
  X("LACS_GPIB = 4") \
  X("DTAS_GPIB = 2") \
  X("DCAS_GPIB = 1") \
  /* Error codes (iberr) */ \
  X("EDVR_GPIB = 0") \
  X("ECIC_GPIB = 1") \
  X("ENOL_GPIB = 2") \
  X("EADR_GPIB = 3") \
  X("EARG_GPIB = 4") \
  X("ESAC_GPIB = 5") \
  X("EABO_GPIB = 6") \
  X("ENEB_GPIB = 7") \
  X("EDMA_GPIB = 8") \
  X("EOIP_GPIB = 10") \
  X("ECAP_GPIB = 11") \
  X("EFSO_GPIB = 12") \
  X("EBUS_GPIB = 14") \
  X("ESTB_GPIB = 15") \
  X("ESRQ_GPIB = 16") \
  X("ETAB_GPIB = 20") \
  X("ELCK_GPIB = 21") \
  X("EARM_GPIB = 22") \
  X("EHDL_GPIB = 23") \
  X("EWIP_GPIB = 26") \
  X("ERST_GPIB = 27") \
  X("EPWR_GPIB = 28") \
  X("WCFG_GPIB = 24") \
  X("ECFG_GPIB = 24") \
  /* End-of-string mode bits */ \
  X("BIN_GPIB = 4096") \
  X("XEOS_GPIB = 2048") \
  X("REOS_GPIB = 1024") \
  /* Time limit codes */ \
  X("TNONE_GPIB = 0") \
  X("T10us_GPIB = 1") \
  X("T30us_GPIB =  2") \
  X("T100us_GPIB = 3") \
  X("T300us_GPIB = 4") \
  X("T1ms_GPIB = 5") \
  X("T3ms_GPIB = 6") \
  X("T10ms_GPIB = 7") \
  X("T30ms_GPIB = 8") \
  X("T100ms_GPIB = 9") \
  X("T300ms_GPIB = 10") \
  X("T1s_GPIB = 11") \
  X("T3s_GPIB = 12") \
  X("T10s_GPIB = 13") \
  X("T30s_GPIB = 14") \
  X("T100s_GPIB = 15") \
  X("T300s_GPIB = 16") \
  X("T1000s_GPIB = 17") \
  /* Secondary address values */ \
  X("NO_SAD_GPIB = 0") \
  X("ALL_SAD_GPIB = -1") \
  /* Configuration options (ibconfig) */ \
  X("IbcPAD_GPIB = &h0001") \
  X("IbcSAD_GPIB = &h0002") \
  X("IbcTMO_GPIB = &h0003") \
  X("IbcEOT_GPIB = &h0004") \
  X("IbcPPC_GPIB = &h0005") \
  X("IbcREADDR_GPIB = &h0006") \
  X("IbcAUTOPOLL_GPIB = &h0007") \
  X("IbcCICPROT_GPIB = &h0008") \
  X("IbcIRQ_GPIB = &h0009") \
  X("IbcSC_GPIB = &h000A") \
  X("IbcSRE_GPIB = &h000B") \
  X("IbcEOSrd_GPIB = &h000C") \
  X("IbcEOSwrt_GPIB = &h000D") \
  X("IbcEOScmp_GPIB = &h000E") \
  X("IbcEOSchar_GPIB = &h000F") \
  X("IbcPP2_GPIB = &h0010") \
  X("IbcTIMING_GPIB = &h0011") \
  X("IbcDMA_GPIB = &h0012") \
  X("IbcReadAdjust_GPIB = &h0013") \
  X("IbcWriteAdjust_GPIB = &h014") \
  X("IbcSendLLO_GPIB = &h0017") \
  X("IbcSPollTime_GPIB = &h0018") \
  X("IbcPPollTime_GPIB = &h0019") \
  X("IbcEndBitIsNormal_GPIB = &h001A") \
  X("IbcUnAddr_GPIB = &h001B") \
  X("IbcSignalNumber_GPIB = &h001C") \
  X("IbcBlockIfLocked_GPIB = &h001D") \
  X("IbcHSCableLength_GPIB = &h001F") \
  X("IbcIst_GPIB = &h0020") \
  X("IbcRsv_GPIB = &h0021") \
  X("IbcLON_GPIB = &h0022") \
  /* Query options (ibask) */ \
  X("IbaPAD_GPIB = &h0001") \
  X("IbaSAD_GPIB = &h0002") \
  X("IbaTMO_GPIB = &h0003") \
  X("IbaEOT_GPIB = &h0004") \
  X("IbaPPC_GPIB = &h0005") \
  X("IbaREADDR_GPIB = &h0006") \
  X("IbaAUTOPOLL_GPIB = &h0007") \
  X("IbaCICPROT_GPIB = &h0008") \
  X("IbaIRQ_GPIB = &h0009") \
  X("IbaSC_GPIB = &h000A") \
  X("IbaSRE_GPIB = &h000B") \
  X("IbaEOSrd_GPIB = &h000C") \
  X("IbaEOSwrt_GPIB = &h000D") \
  X("IbaEOScmp_GPIB = &h000E") \
  X("IbaEOSchar_GPIB = &h000F") \
  X("IbaPP2_GPIB = &h0010") \
  X("IbaTIMING_GPIB = &h0011") \
  X("IbaDMA_GPIB = &h0012") \
  X("IbaReadAdjust_GPIB = &h0013") \
  X("IbaWriteAdjust_GPIB = &h0014") \
  X("IbaSendLLO_GPIB = &h0017") \
  X("IbaSPollTime_GPIB = &h0018") \
  X("IbaPPollTime_GPIB = &h0019") \
  X("IbaEndBitIsNormal_GPIB = &h001A") \
  X("IbaUnAddr_GPIB = &h001B") \
  X("IbaSignalNumber_GPIB = &h001C") \
  X("IbaBlockIfLocked_GPIB = &h001D") \
  X("IbaHSCableLength_GPIB = &h001F") \
  X("IbaIst_GPIB = &h0020") \
  X("IbaRsv_GPIB = &h0021") \
  X("IbaLON_GPIB = &h0022") \
  X("IbaSerialNumber_GPIB = &h0023") \
  X("IbaBNA_GPIB = &h0200") \
  /* End modes */ \
  X("NULLend_GPIB = &h00") \
  X("NLend_GPIB = &h01") \
  X("DABend_GPIB = &h02") \
  X("STOPend_GPIB = &h0100") \
  /* Address list end */ \
  X("NOADDR_GPIB = 65535") \
  /* Bus line status bits (iblines) */ \
  X("ValidEOI_GPIB = &h0080") \
  X("ValidATN_GPIB = &h0040") \
  X("ValidSRQ_GPIB = &h0020") \
  X("ValidREN_GPIB = &h0010") \
  X("ValidIFC_GPIB = &h0008") \
  X("ValidNRFD_GPIB = &h0004") \
  X("ValidNDAC_GPIB = &h0002") \
  X("ValidDAV_GPIB = &h0001") \
  X("BusEOI_GPIB = &h8000") \
  X("BusATN_GPIB = &h4000") \
  X("BusSRQ_GPIB = &h2000") \
  X("BusREN_GPIB = &h1000") \
  X("BusIFC_GPIB = &h0800") \
  X("BusNRFD_GPIB = &h0400") \
  X("BusNDAC_GPIB = &h0200") \
  X("BusDAV_GPIB = &h0100") \
  /* Lock wait times */ \
  X("TIMMEDIATE_GPIB = -1") \
  X("TINFINITE_GPIB = -2") \
  /* Lock share name length */ \
  X("MAX_LOCKSHARENAME_LENGTH_GPIB = 64")
// clang-format on

#define ORVANE_COUNT_ROW(...) +1
// Each row expands to +1 and its text is dropped, so the sum 0 +1 +1 ... is the number of rows.
// The list, the literal 163 and kConstantCount must change together. The array below is sized by
// kConstantCount: a surplus row would not compile, but a lacking one would leave a zeroed entry at
// the end without any message, which this check prevents. Only rows are counted, so a wrong name
// or value inside a declaration still passes. Notes within the list must stay in the block form,
// because a line comment would run on through the backslashes and swallow the rows after it.
static_assert(0 ORVANE_CLASS_CONSTANTS(ORVANE_COUNT_ROW) == 163 && kConstantCount == 163, "163 constants");
#undef ORVANE_COUNT_ROW

}  // namespace

// The table stands outside the unnamed namespace and relies on the extern declaration in the
// header, since a const object at namespace scope would otherwise be local to this source. Rows
// keep the order of the list. The value of a constant exists only within its text: X("ERR_GPIB =
// 32768") becomes {"ERR_GPIB = 32768", 0, 0}, and the two zeros are the same for each row, not a
// place for the number. To change a constant, edit its declaration. Two names may share a value,
// as WCFG_GPIB and ECFG_GPIB do with 24.
const abi::ConstantEntry kConstantTable[kConstantCount] = {
#define ORVANE_CONSTANT_ROW(declaration) {declaration, 0, 0},
    ORVANE_CLASS_CONSTANTS(ORVANE_CONSTANT_ROW)
#undef ORVANE_CONSTANT_ROW
};

}  // namespace orvane::klass
