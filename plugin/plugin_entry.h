// REALPluginMain, the module's only export.
#pragma once

#include "abi/host_records.h"

extern "C" ORVANE_EXPORT void ORVANE_HOST_CALL REALPluginMain(orvane::abi::HostResolver resolver);
