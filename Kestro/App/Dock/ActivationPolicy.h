#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// Whether the program shows itself as a regular application (while one of its windows is up) or as an accessory.
enum class ActivationPolicy { regular, accessory };

template <> struct EnumNames<ActivationPolicy> {
    static constexpr std::array<std::pair<ActivationPolicy, std::string_view>, 2> names{{
        {ActivationPolicy::regular, "regular"},
        {ActivationPolicy::accessory, "accessory"},
    }};
};

// Where the policy takes effect.
class ActivationPolicyTarget {
public:
    virtual ~ActivationPolicyTarget() = default;

    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Brings the program to the front, ahead of other applications.
    virtual void activate() = 0;
};

// A Linux desktop has no dock icon or global menu bar to switch, and every window raises itself when shown: the
// policy is only kept, so that changes are still computed and logged.
class DesktopActivationPolicy : public ActivationPolicyTarget {
public:
    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override { policy_ = policy; }
    void activate() override {}

private:
    ActivationPolicy policy_ = ActivationPolicy::accessory;
};

} // namespace kestro
