// The text a failed fetch gives for a final status outside 200 to 299: the
// code, a blank and its standard reason phrase. The phrase the server sent is
// not used, so the text is the same whichever server answers.
#pragma once

#include <string>

namespace velmora::http {

// "404 Not Found", "599 <unknown status code>".
std::string status_text(long code);

}  // namespace velmora::http
