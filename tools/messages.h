// messages.h - everything kapro says on standard error.
//
// Lines are "kapro: NAME: text" (or "kapro: text").  Errors always appear;
// notes are silenced by -q.  Jobs on several threads share standard error,
// so every line is written whole under one lock, and a progress line (the
// status line, redrawn in place with a carriage return) is erased before a
// message is printed over it.
#ifndef KAPRO_MESSAGES_H
#define KAPRO_MESSAGES_H

#include <string>

namespace kapro_cli {

void set_quiet(bool quiet);

// "kapro: NAME: text".
void error_line(const std::string& name, const std::string& text);
// "kapro: text".
void error_text(const std::string& text);
// "kapro: NAME: text", unless -q.
void note_line(const std::string& name, const std::string& text);
// A line for -v, unless -q ("kapro: " and text).
void verbose_text(const std::string& text);

// The status line: replaces the one shown before (no newline); an empty
// text erases it.
void show_status_line(const std::string& text);

}  // namespace kapro_cli

#endif
