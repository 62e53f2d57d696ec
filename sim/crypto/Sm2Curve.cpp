#include "sim/crypto/Sm2Curve.h"

#include "sim/crypto/Libcrypto.h"
#include "sim/crypto/Symmetric.h"

#include <openssl/ec.h>

namespace qk::sim {
namespace {

using Point = Owned<EC_POINT, EC_POINT_free>;

class Curve {
public:
    const BIGNUM* order() const { return EC_GROUP_get0_order(group_.get()); }

    /// How many private keys there are: they run from 1 to the order less 2.
    Number keyCount() const
    {
        Number count{made(BN_dup(order()))};
        check(BN_sub_word(count.get(), 2));
        return count;
    }

    Number privateKey(View bytes) const
    {
        Number key = toNumber(bytes);
        require(!BN_is_zero(key.get()) && BN_cmp(key.get(), keyCount().get()) <= 0, kBadData);
        return key;
    }

    Point decode(View bytes) const
    {
        require(bytes.size() == kPointSize && bytes.front() == kUncompressed, kBadData);
        Point point = newPoint();
        check(EC_POINT_oct2point(group_.get(), point.get(), bytes.data(), bytes.size(), nullptr));
        return point;
    }

    Bytes encode(const EC_POINT* point) const
    {
        Bytes bytes(kPointSize);
        const std::size_t written = EC_POINT_point2oct(group_.get(), point, POINT_CONVERSION_UNCOMPRESSED,
                                                       bytes.data(), bytes.size(), nullptr);
        require(written == kPointSize, kBadData);  // the point at infinity has one byte
        return bytes;
    }

    Point times(const Number& factor, const EC_POINT* point) const
    {
        Point result = newPoint();
        check(EC_POINT_mul(group_.get(), result.get(), nullptr, point, factor.get(), nullptr));
        return result;
    }

    Point sum(const Point& left, const Point& right) const
    {
        Point result = newPoint();
        check(EC_POINT_add(group_.get(), result.get(), left.get(), right.get(), nullptr));
        return result;
    }

    const EC_POINT* generator() const { return EC_GROUP_get0_generator(group_.get()); }

    /// The coefficients a and b.
    Bytes coefficients() const
    {
        const Number a = newNumber();
        const Number b = newNumber();
        check(EC_GROUP_get_curve(group_.get(), nullptr, a.get(), b.get(), nullptr));
        return join({toBytes(a.get(), kSm2Size), toBytes(b.get(), kSm2Size)});
    }

private:
    Point newPoint() const { return Point{made(EC_POINT_new(group_.get()))}; }

    Owned<EC_GROUP, EC_GROUP_free> group_{made(EC_GROUP_new_by_curve_name(NID_sm2))};
};

View coordinatesOf(View point)
{
    return point.subspan(1);
}

/// The low half of a point's x, with its top bit set.
Number reducedX(View point)
{
    Bytes low = copyOf(coordinatesOf(point).subspan(kSm2Size / 2, kSm2Size / 2));
    low.front() |= 0x80;
    return toNumber(low);
}

}  // namespace

Bytes generateSm2Key()
{
    const Number key = newNumber();
    check(BN_rand_range(key.get(), Curve{}.keyCount().get()));
    check(BN_add_word(key.get(), 1));
    return toBytes(key.get(), kSm2Size);
}

Bytes sm2PointOf(View privateKey)
{
    const Curve curve;
    return curve.encode(curve.times(curve.privateKey(privateKey), curve.generator()).get());
}

void checkSm2Point(View point)
{
    Curve{}.decode(point);
}

Bytes sm2Z(View point, View userId)
{
    checkSm2Point(point);
    const Curve curve;
    const Bytes idBits = encoded(userId.size() * 8, 2);
    const Bytes generator = curve.encode(curve.generator());
    return sm3(join({idBits, userId, curve.coefficients(), coordinatesOf(generator), coordinatesOf(point)}));
}

Bytes sm2Agree(const Sm2Exchange& exchange, std::size_t keySize)
{
    const Curve curve;
    const Scratch scratch{made(BN_CTX_new())};

    const Number t = reducedX(sm2PointOf(exchange.ownTemporaryKey));
    check(BN_mul(t.get(), t.get(), toNumber(exchange.ownTemporaryKey).get(), scratch.get()));
    check(
        BN_mod_add(t.get(), t.get(), curve.privateKey(exchange.ownKey).get(), curve.order(), scratch.get()));

    const Point peerTemporary = curve.decode(exchange.peerTemporaryPoint);
    const Point peer = curve.sum(curve.decode(exchange.peerPoint),
                                 curve.times(reducedX(exchange.peerTemporaryPoint), peerTemporary.get()));
    const Bytes shared = curve.encode(curve.times(t, peer.get()).get());

    // The first round of the key derivation function gives enough.
    const Bytes bothZ =
        exchange.initiator ? join({exchange.ownZ, exchange.peerZ}) : join({exchange.peerZ, exchange.ownZ});
    return resized(sm3(join({coordinatesOf(shared), bothZ, encoded(1, 4)})), keySize);
}

}  // namespace qk::sim
