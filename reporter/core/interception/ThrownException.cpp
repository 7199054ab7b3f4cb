/*
 * Turns a thrown object's runtime type information into readable class names, and reads its
 * message by throwing it again into a local catch. Each name is demangled, cut to the part after
 * its last "::" unless it is a template, and followed along the first base only, at most 32 levels
 * deep. While the message is read, a per-thread flag is set for the length of that catch, so other
 * code can tell it from the program's own catches.
 */
#include "reporter/core/interception/ThrownException.h"

#include <cxxabi.h>

#include <cstdlib>

#include "common/text/Utf.h"
#include "reporter/core/interception/RuvexException.h"

namespace ruvex {
namespace {

// Deep enough for any real hierarchy; a broken type chain cannot loop.
constexpr std::size_t kMaxClassDepth = 32;

std::u16string Demangled(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // When demangling fails, the raw name from the type information is used.
  std::u16string text = kelvane::Utf8ToUtf16(status == 0 && name ? name : type.name());
  std::free(name);
  return text;
}

}  // namespace

std::u16string ClassNameWithoutNamespace(std::u16string name) {
  // Any '<' keeps the name whole: "ns::EAbort" becomes "EAbort", while "ns::Box<ns::T>" stays as
  // it is.
  if (name.find(u'<') != std::u16string::npos) return name;
  const std::size_t scope = name.rfind(u"::");
  return scope == std::u16string::npos ? name : name.substr(scope + 2);
}

std::vector<std::u16string> ThrownClassChain(const std::type_info* type) {
  std::vector<std::u16string> chain;
  while (type && chain.size() < kMaxClassDepth) {
    chain.push_back(ClassNameWithoutNamespace(Demangled(*type)));
    // A single-base class steps to its base, and a multi-base class steps to its first base. A
    // class without bases, or a non-class type, ends the chain. Example: C deriving from B, which
    // derives from std::exception, gives "C", "B", "exception".
    if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(type))
      type = single->__base_type;
    else if (auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(type))
      type = multiple->__base_count > 0 ? multiple->__base_info[0].__base_type : nullptr;
    else
      type = nullptr;
  }
  return chain;
}

namespace {

thread_local bool tReadingMessage = false;

struct TReadingMessage {
  TReadingMessage() { tReadingMessage = true; }
  ~TReadingMessage() { tReadingMessage = false; }
};

}  // namespace

bool IsReadingThrownMessage() { return tReadingMessage; }

std::u16string ThrownMessage(const std::exception_ptr& thrown) {
  if (!thrown) return {};
  const TReadingMessage reading;
  try {
    // Throwing again is the only way to reach the object's message through a typed catch; the
    // reporter's own type is tried first, so its Message() wins over what().
    std::rethrow_exception(thrown);
  } catch (const RuvexException& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return kelvane::Utf8ToUtf16(e.what());
  } catch (...) {
  }
  return {};
}

}  // namespace ruvex
