/*
 * Builds, once, the table that the end-to-end tests read of the programs that prompt for a
 * password, each with its arguments, its typed input, the calls it should make and its expected
 * output.
 */
#include "e2e/prompting_programs.h"

namespace e2e {

const std::vector<PromptingProgram>& promptingPrograms() {
  // VTRXgetToken's prompt is expected on standard error, and the other two prompts on standard
  // output.
  static const std::vector<PromptingProgram> table = {
      {"VTRXpasswd",
       {"demo2"},
       "new secret\nnew secret\n",
       "cli:getVersion",
       "cli:setUserPassword",
       "Password:\nRetype Password:\nset password for user 'demo2' successfully.\n",
       ""},
      {"VTRXaddUser",
       {"newuser"},
       "new secret\nnew secret\n",
       "cli:getVersion",
       "cli:addUser",
       "Password:\nRetype Password:\nuser 'newuser' successfully added!\n",
       ""},
      {"VTRXgetToken",
       {"-t", "127.0.0.1", "CORP\\boss"},
       "quietcloak\n",
       "vx:getVersion",
       "vx:logon",
       "TOKEN",
       "Password:\n"},
  };
  return table;
}

}  // namespace e2e
