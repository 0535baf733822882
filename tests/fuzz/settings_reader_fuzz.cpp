// Feeds arbitrary bytes to the settings reader. Whatever it accepts is written out in the
// file's form and read again, and the second reading must give the very same record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "settings/settings_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = sorvani::parse_settings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record) return 0;
  const std::string written = record->to_json();
  const auto reread = sorvani::parse_settings(written);
  if (!reread || !sorvani::identical(*record, *reread) || reread->to_json() != written) {
    std::fprintf(stderr, "written form does not read back as the same record:\n%s\n", written.c_str());
    std::abort();
  }
  return 0;
}
