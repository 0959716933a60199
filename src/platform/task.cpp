#include "platform/task.h"

namespace quillane {

Error cancellationError() { return {"Swift.CancellationError", 1, "The operation was cancelled."}; }

}  // namespace quillane
