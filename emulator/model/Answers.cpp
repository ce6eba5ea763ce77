/*
 * Writes and recognises the command word in reports; byte 4 must be byte 2 with its bits flipped,
 * so opcode 0x0F pairs with 0xF0. A poll also needs zero parameters.
 */
#include "Answers.h"

#include <algorithm>

namespace torva::emu {

Report CommandAnswer(std::uint8_t opcode) {
  Report answer{};
  PutCommandWord(answer, opcode);
  return answer;
}

bool IsCommandWord(const Report& frame) {
  return frame[1] == 0xA5 && frame[3] == 0x5A &&
         frame[4] == static_cast<std::uint8_t>(frame[2] ^ 0xFFu);
}

bool IsPollFrame(const Report& frame) {
  return IsCommandWord(frame) && frame[2] == CMD_OTA_POLL &&
         std::all_of(frame.begin() + kAnswerStart, frame.end(),
                     [](std::uint8_t b) { return b == 0; });
}

}  // namespace torva::emu
