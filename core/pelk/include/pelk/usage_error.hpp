#pragma once
// The refusal of a request document: a sentence for the user and the dotted
// path of the member at fault.
#include <string>
#include <string_view>

namespace pelk::request {

struct UsageError {
    std::string message;   // the whole sentence
    std::string argument;  // "options.pages", "inputs[].sha256"; empty for the document itself

    // "<path> <reason>", argument <path>.
    static UsageError member(std::string_view path, std::string_view reason);
    // A sentence of its own with the member it concerns.
    static UsageError sentence(std::string message, std::string argument);

    // Display form: the message alone.
    const std::string& to_string() const { return message; }
    // UsageError { message: "...", argument: "..." }
    std::string debug_text() const;

    friend bool operator==(const UsageError&, const UsageError&) = default;
};

}  // namespace pelk::request
