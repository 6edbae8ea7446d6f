// Help topics of the game screen: OpenHelp opens a topic of the help file.
//
// Stand-in: until the help window exists, OpenHelp logs "Help topic:
// <topic>" ("(start)" for the start topic) and remembers the topic and a
// count, so the bars' help can be seen working.
#pragma once

#include <cstdint>
#include <string>

// Opens the topic; null or empty opens the help at its start topic.
void OpenHelp(const char* topic);

// The last topic opened and how many were opened (tests, tools).
const std::string& GetLastHelpTopic();
uint32_t GetHelpOpenCount();
void ResetHelpRecord();
