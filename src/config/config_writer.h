// Writing Config.vrk, for the admin tool and the tests. The launcher itself never writes it.
#pragma once

#include <string>

#include "config/config.h"

// The file's bytes for `config`, in exactly the layout LoadConfig reads: flags stored as 0 or 1, the
// banner block only when BannerKind > 0. Fails, naming the field, when a text is longer than 255
// bytes or holds a zero byte (which would cut it when read back).
bool SerializeConfig(const PatcherConfigData& config, std::string& bytes, std::string* error = nullptr);
