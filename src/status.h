// status.h - the host interface's status codes (dalmer_status in dalmer.h):
// their texts, and the status of each message the decoder announces.
//
// The compatibility interface announces its errors as the texts of
// messages.h; the host interface reports the same conditions as codes.  Both
// lists live side by side so that every refusal has its message and its code.
#ifndef DALMER_STATUS_H
#define DALMER_STATUS_H

namespace dalmer {

// The constant text of a status code (one for codes it does not know).
const char* status_text(int status);

// The status of a message text of messages.h (by address), or
// DALMER_ERROR_INVALID_ARGUMENT for a text that is none of them.
int status_of_message(const char* text);

}  // namespace dalmer

#endif
