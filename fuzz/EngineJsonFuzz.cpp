// Parses arbitrary text as a unit document and builds it through the registry.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/EngineJson.h"
#include "engine/UnitRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool registered = [] {
    syn::registerUnitPrototypes();
    return true;
  }();
  (void)registered;
  const nlohmann::json document = nlohmann::json::parse(data, data + size, nullptr, false);
  if (document.is_discarded())
    return 0;
  try {
    std::unique_ptr<syn::Unit> unit(syn::unitFromJson(document));
    if (unit) {
      unit->resizeBlock(16);
      unit->processBlock();
      nlohmann::json out;
      unit->writeJson(out);
      (void)out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  } catch (const std::exception&) {
    // Type and key errors are the documented answer to a bad document.
  }
  return 0;
}
