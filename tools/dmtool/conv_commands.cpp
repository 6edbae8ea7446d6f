// dmtool conv: conversation files.
//
//   table FILE.conv.xml OUT.xml PREFIX   writes the translation-table skeleton
//                                        of the conversation (its phrase texts,
//                                        empty results and the voice names
//                                        PREFIX + base name + "_PhraseN.wav")
#include <string>

#include "commands.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/conv_registry.h"
#include "game/gameplay/conversation.h"
#include "tool_args.h"

int RunConvCommand(const ToolArgs& args) {
  if (!args.empty() && args[0] == "rewrite") return RunConvRewrite(args);
  ToolArgs w;
  if (int status = ParseToolWords(args, 1, 3, 3, "FILE.conv.xml OUT.xml PREFIX", &w)) return status;
  FileMountTableInit(4);
  if (const char* err = MountWin32FileService()) {
    FileMountTableFree();
    return ToolFail(err, "file service");
  }
  CZNConversation conversation;
  int status = 0;
  if (const char* err = conversation.LoadConversation(w[0].c_str(), 0, nullptr, kConvUnboundedError)) {
    status = ToolFail(err, w[0]);
  } else if (const char* err = WriteConvTranslationTable(conversation, w[1].c_str(), w[2].c_str())) {
    status = ToolFail(err, w[1]);
  }
  FileMountTableFree();
  return status;
}
