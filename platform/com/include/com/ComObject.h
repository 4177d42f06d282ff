#pragma once
// Objects that implement interfaces. Implements<Root, I...> adds the interfaces I to a
// class Root derived from ObjectRoot: their IUnknown calls go to the owner, and
// NonDelegatingQueryInterface answers each I and its parent interfaces before asking
// Root. ComObject<I...> is the usual case over ObjectRoot itself:
//
//     class Greeter : public ComObject<IGreeter, ConnectionPointContainerImpl> {
//     public:
//         explicit Greeter(IUnknown* outer) : ComObject(outer) {}
//         ...
//     };
//
// A listed type may be an implementation mixin of one interface (DispatchImpl<I>,
// ConnectionPointContainerImpl); it names that interface as its member type Interface.

#include <type_traits>

#include "com/ObjectRoot.h"

namespace kel::com {

namespace detail {

template <typename Listed>
struct InterfaceOf {
    using type = Listed;
};
template <typename Listed>
requires requires {
    typename Listed::Interface;
}
struct InterfaceOf<Listed> {
    using type = typename Listed::Interface;
};

// Answers iid with p when it is I or one of I's parents, IUnknown excepted.
template <typename I>
bool answerFromChain(I* p, const IID& iid, void** object) noexcept {
    if constexpr (std::is_same_v<I, IUnknown>) {
        return false;
    } else {
        using Parent = typename I::Base;
        static_assert(std::is_base_of_v<Parent, I> && !std::is_same_v<Parent, I>,
                      "an interface must name its direct parent as Base");
        if (iid == I::kIid) {
            getInterface(p, object);
            return true;
        }
        return answerFromChain<Parent>(static_cast<Parent*>(p), iid, object);
    }
}

}  // namespace detail

template <typename Root, typename... Interfaces>
class Implements : public Root, public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0);
    static_assert(std::is_base_of_v<ObjectRoot, Root>);

public:
    using Root::Root;

    HRESULT QueryInterface(const IID& iid, void** object) override {
        return this->owner()->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return this->owner()->AddRef(); }
    ULONG Release() override { return this->owner()->Release(); }

    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override {
        if (object == nullptr) return kel::base::E_POINTER;
        *object = nullptr;
        const bool answered = (detail::answerFromChain<typename detail::InterfaceOf<Interfaces>::type>(
                                   static_cast<Interfaces*>(this), iid, object) ||
                               ...);
        return answered ? kel::base::S_OK : Root::NonDelegatingQueryInterface(iid, object);
    }
};

template <typename... Interfaces>
class ComObject : public Implements<ObjectRoot, Interfaces...> {
public:
    explicit ComObject(IUnknown* outer = nullptr) : Implements<ObjectRoot, Interfaces...>(outer) {}
};

}  // namespace kel::com
