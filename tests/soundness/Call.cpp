#include "soundness/Call.h"

#include "support/TokenFixture.h"

#include <openssl/bn.h>

namespace qk::test {
namespace {

/// Bytes that end where their heap block ends, even if there are none.
class ExactBuffer {
public:
    explicit ExactBuffer(const Bytes& content) : block_{join({Bytes(kMargin), content})}
    {
        block_.shrink_to_fit();
    }

    BYTE* data() { return block_.data() + kMargin; }
    Bytes from(std::size_t offset) const { return join({std::span{block_}.subspan(kMargin + offset)}); }

private:
    static constexpr std::size_t kMargin = alignof(std::max_align_t);
    Bytes block_;
};

void vary(std::vector<Argument>& arguments, const Variation& variation)
{
    if (variation.kind == Variation::emptyText) {
        arguments[variation.place] = "";
    } else if (variation.kind == Variation::length) {
        Argument& varied = arguments[variation.place];
        varied.number = variation.newLength * varied.unitsPerByte;
        for (const int distance : varied.measures)
            arguments[variation.place + distance].bytes->resize(variation.newLength);
    }
}

}  // namespace

Argument lengthFor(std::vector<int> places, DWORD unitsPerByte)
{
    Argument length;
    length.measures = std::move(places);
    length.unitsPerByte = unitsPerByte;
    return length;
}

Argument orNull(Argument argument, DWORD result)
{
    argument.resultWhenNull = result;
    return argument;
}

Argument secret(Argument output, std::size_t offset)
{
    output.secretFrom = offset;
    return output;
}

Call& Call::gives(DWORD code)
{
    result = code;
    return *this;
}

Call& Call::after(std::function<void()> steps)
{
    prepare = std::move(steps);
    return *this;
}

void Call::complete()
{
    arguments.resize(pointeeSizes_.size());
    for (std::size_t place = 0; place < arguments.size(); ++place) {
        Argument& length = arguments[place];
        if (!length.measures.empty())
            length.number =
                lengthOf(arguments.at(place + length.measures[0]).bytes.value()) * length.unitsPerByte;
    }
}

Outcome Call::make(const Variation& variation) const
{
    std::vector<Argument> given = arguments;
    vary(given, variation);

    std::vector<ExactBuffer> buffers;
    std::vector<Value> values;
    for (std::size_t place = 0; place < given.size(); ++place) {
        const Argument& argument = given[place];
        Bytes object = *record(argument.number).bytes;
        object.resize(pointeeSizes_[place].value_or(0));
        void* pointer = buffers.emplace_back(argument.bytes.value_or(object)).data();
        if (variation.kind == Variation::null && variation.place == place)
            pointer = nullptr;
        else if (argument.make)
            pointer = argument.make();
        values.push_back({argument.number, pointer});
    }

    Outcome outcome;
    const bool losesReply = variation.kind == Variation::lostReply;
    simulator().failExchange(losesReply ? variation.place : 0, sim::Fate::replyLost);
    outcome.result = invoke_(function_, values.data());
    outcome.hasLostReply = losesReply && !simulator().failurePending();
    simulator().failExchange(0);

    for (std::size_t place = 0; place < given.size(); ++place) {
        const auto [number, pointer] = values[place];
        const bool isNumberBehind = pointer && isPointer(place) && !given[place].measures.empty();
        outcome.numbers.push_back(isNumberBehind ? *static_cast<DWORD*>(pointer) : number);
        if (const auto offset = given[place].secretFrom)
            outcome.secretOutputs.push_back(buffers[place].from(*offset));
        if (pointer && given[place].release)
            given[place].release(pointer);
    }
    return outcome;
}

DWORD Call::codeOf(int number)
{
    return number != 0 ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

DWORD Call::codeOf(rsa_st* made)
{
    const DWORD code = codeOf(made != nullptr);
    QK_RSA_free(made);
    return code;
}

DWORD Call::codeOf(bignum_st* made)
{
    const DWORD code = codeOf(made != nullptr);
    BN_free(made);
    return code;
}

DWORD Call::codeOf(X509_sig_st* made)
{
    const DWORD code = codeOf(made != nullptr);
    QK_X509_SIG_free(made);
    return code;
}

}  // namespace qk::test
