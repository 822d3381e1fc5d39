// The toolset's version, shown in the banner of every program. The build passes the project
// version in; the fallback keeps a stand-alone compile of a source file working.
#pragma once

#ifndef KVT_VERSION
#define KVT_VERSION "1.0.0"
#endif
