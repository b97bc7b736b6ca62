// The share sheet. On the desktop a share request leaves a record beside the file,
// <file>.share.json = {"file": ..., "subject": ..., "text": ...}, and runs the share command
// if one is set: an argument vector (never a shell line) in which an argument "{file}"
// becomes the file's path, or, without one, the path is appended as the last argument.
// The command comes from set_share_command, else from the environment variable
// SV_SHARE_COMMAND (split by parse_command_line). It runs detached from our input; its
// exit is collected by wait_share_command or reaped by later requests.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace sv {

struct ShareRequest {
  std::string file;  // path of the file to share
  std::string subject;
  std::string text;
};

struct ShareOutcome {
  std::string record_path;
  int pid = -1;  // the share command's process, -1 when no command is set
};

void set_share_command(std::vector<std::string> argv);  // empty: record only
std::vector<std::string> share_command();
// Words separated by blanks; '...' or "..." keep blanks inside one word. No expansion.
std::vector<std::string> parse_command_line(std::string_view line);

// Fails (and runs nothing) when the file does not exist or the record cannot be written;
// fails after writing the record when the command cannot be started.
Result<ShareOutcome> share_file(const ShareRequest& request);
// Blocks until that share command ends; its exit status (128 + signal when killed).
Result<int> wait_share_command(int pid);

}  // namespace sv
