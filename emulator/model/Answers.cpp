/*
 * Stamps command words into zeroed answer reports and recognises them in received frames; the poll
 * test builds on the command-word test.
 */
#include "Answers.h"

#include <algorithm>

namespace torva::emu {

Report CommandAnswer(std::uint8_t opcode) {
  Report answer{};
  answer[kCommandWordStart] = kCommandMark;
  answer[kOpcodePos] = opcode;
  answer[kOpcodeMarkPos] = kOpcodeMark;
  answer[kOpcodeComplementPos] = static_cast<std::uint8_t>(opcode ^ 0xFFu);
  return answer;
}

bool IsCommandWord(const Report& frame) {
  // Any opcode passes if its complement fits, such as 0x21 with 0xDE; byte 0 and the bytes after
  // the word are not looked at.
  return frame[kCommandWordStart] == kCommandMark && frame[kOpcodeMarkPos] == kOpcodeMark &&
         frame[kOpcodeComplementPos] == static_cast<std::uint8_t>(frame[kOpcodePos] ^ 0xFFu);
}

bool IsPollFrame(const Report& frame) {
  return IsCommandWord(frame) && frame[kOpcodePos] == CMD_OTA_POLL &&
         std::all_of(frame.begin() + kAnswerStart, frame.end(),
                     [](std::uint8_t b) { return b == 0; });
}

}  // namespace torva::emu
