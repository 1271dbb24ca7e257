// The commands of the ovrazip tool. Each takes the words after the command
// name and returns the exit status: 0 success, 1 failure, 2 usage error.
#pragma once

#include <string>
#include <vector>

using TArgs = std::vector<std::string>;

// ReadCommands.cpp
int RunList(const TArgs& args);
int RunExtract(const TArgs& args);
int RunTest(const TArgs& args);
int RunComment(const TArgs& args);  // with --set, hands over to RunSetComment

// WriteCommands.cpp
int RunAdd(const TArgs& args);
int RunRemove(const TArgs& args);
int RunSetComment(const std::string& archive, const std::string& text);

// SalvageCommand.cpp
int RunSalvage(const TArgs& args);
