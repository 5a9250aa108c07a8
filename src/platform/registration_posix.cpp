// Reading one ~/.passthru registration: pure JSON work, no file access.
#include "platform/registration_posix.h"

#include <string.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

// The type is checked before get, which would throw for a number or null. On false, value is left
// as it was.
bool StringField(const nlohmann::json &object, const char *name, std::string *value) {
    auto field = object.find(name);
    if (field == object.end() || !field->is_string()) {
        return false;
    }
    *value = field->get<std::string>();
    return true;
}

} // namespace

RegistrationResult ReadRegistration(const char *text, size_t length, const char *deviceKey,
                                    const char *home, char *path, size_t capacity) {
    // The last argument turns exceptions off: malformed text gives a discarded value, and the
    // caller passes on to its next file.
    nlohmann::json object = nlohmann::json::parse(text, text + length, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return kRegistrationOther;
    }
    std::string name;
    std::string vendor;
    std::string library;
    if (!StringField(object, "NAME", &name) || !StringField(object, "VENDOR", &vendor) ||
        !StringField(object, "FUNCTION_LIB", &library)) {
        return kRegistrationOther;
    }
    // The match is exact, case and spaces included: vendor "Acme" and name "X1" match only "Acme -
    // X1".
    if (vendor + " - " + name != deviceKey) {
        return kRegistrationOther;
    }
    // A relative path would load whatever the working directory holds.
    std::string resolved;
    // substr(1) keeps the slash: with home "/home/u", "~/lib/a.so" becomes "/home/u/lib/a.so".
    if (library.compare(0, 2, "~/") == 0) {
        resolved = std::string(home) + library.substr(1);
    } else if (!library.empty() && library[0] == '/') {
        resolved = library;
    } else {
        return kRegistrationRefused;
    }
    // The 1 is the terminator. A JSON string can hold a zero character, which would end the path
    // early for whoever reads it as a C string.
    if (resolved.size() + 1 > capacity || resolved.find('\0') != std::string::npos) {
        return kRegistrationRefused;
    }
    memcpy(path, resolved.c_str(), resolved.size() + 1);
    return kRegistrationFound;
}
