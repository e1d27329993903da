#include "host/interactive/method_reference.h"

#include "method_reference_text.h"

namespace orvane::host {

std::string_view methodReference() {
  return std::string_view(reinterpret_cast<const char*>(methodReferenceText), sizeof methodReferenceText);
}

}  // namespace orvane::host
