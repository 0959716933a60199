#pragma once

#include <ostream>
#include <string>

namespace quillane {

// A failure with the three things every mode shows: where it comes from, its number and
// what the user reads.
struct Error {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    // All three, as in log lines and the self-test's result file.
    std::string description() const;

    friend bool operator==(const Error&, const Error&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.description(); }

// Errors raised by the program itself carry this domain.
inline constexpr const char* quillaneErrorDomain = "Quillane";

}  // namespace quillane
