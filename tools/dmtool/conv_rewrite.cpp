// dmtool conv rewrite IN.conv.xml OUT.conv.xml: reads a conversation with
// the game's reader and writes it with the editor's writer, as the editor's
// conversation panel would save it.
#include <string>

#include "commands.h"
#include "editor/conv_file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/conversation.h"
#include "tool_args.h"

int RunConvRewrite(const ToolArgs& args) {
  ToolArgs w;
  if (int status = ParseToolWords(args, 1, 2, 2, "IN.conv.xml OUT.conv.xml", &w)) return status;
  FileMountTableInit(4);
  if (const char* err = MountWin32FileService()) {
    FileMountTableFree();
    return ToolFail(err, "file service");
  }
  CZNConversation conversation;
  // The editor's startup default: a file without a startup word is "first".
  conversation.m_startupMode = kConvFirst;
  int status = 0;
  if (const char* err = conversation.LoadConversation(w[0].c_str(), 0, nullptr, kConvUnboundedError)) {
    status = ToolFail(err, w[0]);
  } else if (const char* err = WriteConversationFile(conversation, w[1].c_str())) {
    status = ToolFail(err, w[1]);
  }
  FileMountTableFree();
  return status;
}
