// What the holder sees.
#include "sim/commands/Handlers.h"

#include <utility>

namespace qk::sim {
namespace {

// P1 of the show command.
constexpr BYTE kLastBlock = 0x00;  ///< without a first block, a whole message
constexpr BYTE kSingleBlock = 0x01;
constexpr BYTE kMiddleBlock = 0x02;
constexpr BYTE kFirstBlock = 0x03;

Display& displayOf(Card& card)
{
    require(card.profile.display, kUnknownInstruction);
    return card.session.display;
}

/// Hosts repeat the message, or send an empty one, each time they ask whether the holder has answered.
void show(Display& display, Bytes message)
{
    if (message.empty() || message == display.text)
        return;
    display.text = std::move(message);
    display.answer = Answer::pending;
}

}  // namespace

Reply showMessage(Card& card, const Command& command)
{
    Display& display = displayOf(card);
    require(command.p1 <= kFirstBlock, kWrongParameters);
    require(command.p1 != kMiddleBlock || display.firstBlocks, kOutOfSequence);

    Bytes message = std::exchange(display.firstBlocks, std::nullopt).value_or(Bytes{});
    if (command.p1 == kSingleBlock || command.p1 == kFirstBlock)
        message.clear();
    append(message, command.data);

    if (command.p1 == kSingleBlock || command.p1 == kLastBlock)
        show(display, std::move(message));
    else
        display.firstBlocks = std::move(message);
    return {};
}

Reply loadMatrix(Card& card, const Command& command)
{
    displayOf(card).matrix = join({Bytes{command.p1, command.p2}, command.data});
    return {};
}

Reply writeCell(Card& card, const Command& command)
{
    Bytes& cells = displayOf(card).cells;
    const View cell = command.dataOfSize(kCellSize);
    const std::size_t offset = command.parameters();
    require(offset % kCellSize == 0, kWrongOffset);
    cells.resize(std::max(cells.size(), offset + kCellSize));
    std::ranges::copy(cell, &cells[offset]);
    return {};
}

}  // namespace qk::sim
