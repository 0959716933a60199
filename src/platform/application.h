#pragma once

#include <string>
#include <vector>

namespace quillane {

// The running application as a whole: its command line and its end.
class Application {
public:
    virtual ~Application() = default;
    // The process's arguments, the program path first.
    virtual std::vector<std::string> arguments() const = 0;
    // Ends the process at once with this status.
    virtual void exit(int status) = 0;
};

}  // namespace quillane
