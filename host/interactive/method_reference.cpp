/*
 * Wraps two byte arrays built into the program as string views, with sizeof giving the length, so
 * no text is copied.
 */
#include "host/interactive/method_reference.h"

#include "method_reference_text.h"
#include "status_reference_text.h"

namespace orvane::host {

std::string_view methodReference() {
  return std::string_view(reinterpret_cast<const char*>(methodReferenceText), sizeof methodReferenceText);
}

std::string_view statusReference() {
  return std::string_view(reinterpret_cast<const char*>(statusReferenceText), sizeof statusReferenceText);
}

}  // namespace orvane::host
