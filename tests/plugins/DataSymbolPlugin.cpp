// A library whose "getPluginInfo" is data, not a function: the host that calls it crashes.
#include "HostExport.h"

ORVANE_PLUGIN_EXPORT const unsigned char getPluginInfo[16] = {0};
