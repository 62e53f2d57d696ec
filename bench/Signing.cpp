// What the library adds to the exchanges of a signature on the token.

#include "Ratio.h"
#include "support/TokenFixture.h"

namespace qk::bench {
namespace {

using namespace std::chrono_literals;

/// Run under the trace settings that its name says: bench/run sees to that.
void RSASign(benchmark::State& state, double largestRatio)
{
    constexpr auto kExchangeTime = 1ms;

    test::Token token;
    token.formatAndLogIn();
    check(QKCreateContainer(token.hCard(), "bench"));
    check(QKGenRSAEx(token.hCard(), "bench", AT_SIGNATURE, 2048));

    const test::Bytes digestInfo = test::pattern(51);
    BYTE output[512];
    const auto sign = [&] {
        DWORD length = sizeof output;
        check(QKRSASign(token.hCard(), "bench", AT_SIGNATURE, RSA_PKCS1_PADDING, digestInfo.data(),
                        test::lengthOf(digestInfo), output, &length));
    };
    token.recordApdus();
    sign();
    const std::vector<test::Bytes> commands = test::simulator().recorded(token.reader());
    test::simulator().leaveExchangesAlone();
    test::simulator().setDelay(kExchangeTime);

    const platform::Module transport{test::simulatorPath()};
    const auto transmit = transport.find<decltype(VXTransmit)>("VXTransmit");
    const auto sendCommandsAlone = [&] {
        for (const test::Bytes& command : commands) {
            DWORD length = sizeof output;
            DWORD statusWord = 0;
            check(transmit(token.hDev(), command.data(), test::lengthOf(command), output, &length,
                           &statusWord));
        }
    };
    const Times times = takeTurns(state, sign, sendCommandsAlone);

    // The simulator's own arithmetic would flatter the ratio, so the exchanges count as their delay alone.
    const double added = times.ours - times.reference;
    const double exchanges = commands.size() * std::chrono::duration<double>{kExchangeTime}.count();
    state.counters["commands"] = static_cast<double>(commands.size());
    state.counters["added_us"] = added * 1e6;
    reportTime(state, {exchanges + added, exchanges}, largestRatio);
}
BENCHMARK_CAPTURE(RSASign, untraced, 1.02)->Apply(inTurns);
BENCHMARK_CAPTURE(RSASign, traced, 1.15)->Apply(inTurns);

}  // namespace
}  // namespace qk::bench
