// Ownership of objects that a C interface hands out and takes back through a function.
#pragma once

#include <memory>

namespace qk {

template <auto release>
struct ReleaseWith {
    template <class T>
    void operator()(T* object) const noexcept
    {
        release(object);
    }
};

/// For example `Owned<RSA, RSA_free>`.
template <class T, auto release>
using Owned = std::unique_ptr<T, ReleaseWith<release>>;

}  // namespace qk
