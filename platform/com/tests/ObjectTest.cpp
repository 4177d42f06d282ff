/*
 * Checks the COM object rules on small classes: identity, reference counts, creation, aggregation
 * and class factories. Objects are made through createInstance or a factory and then observed from
 * outside, through the pointers QueryInterface returns, the counts Release returns and the
 * module's lock count. Each live object adds one to that lock count, so comparing it before and
 * after shows whether an object was really destroyed.
 */
#include <gtest/gtest.h>

#include "Greeter.h"
#include "com/ClassFactory.h"
#include "com/ComPtr.h"
#include "com/Module.h"

namespace kel::com::testing {
namespace {

using namespace kel::base;

// Release returns the count that remains, so the pair reads it without changing it. The object
// must already be held by someone, or the Release would destroy it.
ULONG refCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// The reference taken here is released on return, so the result serves only for comparing
// addresses while the object is alive.
template <typename I>
IUnknown* identity(I* object) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, unknown.putVoid()), S_OK);
    return unknown.get();
}

ComPtr<ICounter> newGreeter() {
    ComPtr<ICounter> counter;
    EXPECT_EQ(createInstance<Greeter>(nullptr, ICounter::kIid, counter.putVoid()), S_OK);
    return counter;
}

// Aggregates a greeter and answers ICounter and IGreeter through it.
struct IOuter : IUnknown {
    static constexpr IID kIid = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E10}");
    using Base = IUnknown;
    virtual HRESULT innerCount(ULONG* count) = 0;
};

class Outer : public ComObject<IOuter> {
public:
    explicit Outer(IUnknown* outer) : ComObject(outer) {}

    // Passes this object as the outer one, and so may ask only for IID_IUnknown. What comes back
    // is the inner object's own unknown, which counts for the inner object alone.
    HRESULT finalConstruct() { return createInstance<Greeter>(owner(), IID_IUnknown, m_inner.putVoid()); }

    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override {
        // The pointers handed out here delegate to the outer object, so they add to its count and
        // not to that of m_inner. Only these two interfaces are forwarded; whatever else the
        // greeter offers stays hidden.
        if (iid == ICounter::kIid || iid == IGreeter::kIid) return m_inner->QueryInterface(iid, object);
        return ComObject::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT innerCount(ULONG* count) override {
        *count = refCount(m_inner.get());
        return S_OK;
    }

private:
    ComPtr<IUnknown> m_inner;
};

TEST(ObjectTest, AnswersItsInterfacesWithOneIdentity) {
    ComPtr<ICounter> counter = newGreeter();
    ComPtr<IGreeter> greeter = counter.query<IGreeter>();
    ComPtr<IDispatch> dispatch = counter.query<IDispatch>();
    ComPtr<IConnectionPointContainer> container = counter.query<IConnectionPointContainer>();
    ASSERT_TRUE(greeter && dispatch && container);
    // IDispatch is the parent of IGreeter, so both are the same pointer.
    EXPECT_EQ(static_cast<IDispatch*>(greeter.get()), dispatch.get());
    // COM identity rests on this rule: asking any interface of an object for IUnknown gives the
    // same address, even where the interface pointers themselves differ.
    IUnknown* self = identity(counter.get());
    EXPECT_EQ(identity(greeter.get()), self);
    EXPECT_EQ(identity(container.get()), self);
    EXPECT_EQ(greeter.query<ICounter>(), counter);
}

TEST(ObjectTest, RefusesUnknownInterfacesAndClearsTheOutPointer) {
    ComPtr<ICounter> counter = newGreeter();
    // Starts as a non-null value so that the null found below must have been written by the failed
    // query.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(counter->QueryInterface(IGreeterEvents::kIid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(counter->QueryInterface(IClassFactory::kIid, &object), E_NOINTERFACE);
    EXPECT_EQ(counter->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(ObjectTest, LiveObjectsHoldTheModule) {
    const long before = moduleLockCount();
    {
        ComPtr<ICounter> first = newGreeter();
        ComPtr<ICounter> second = newGreeter();
        EXPECT_EQ(moduleLockCount(), before + 2);
        EXPECT_EQ(moduleCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(moduleLockCount(), before);
}

TEST(ObjectTest, ComPtrKeepsReferencesBalanced) {
    ComPtr<ICounter> counter = newGreeter();
    ASSERT_EQ(refCount(counter.get()), 1u);
    {
        ComPtr<ICounter> copy = counter;
        ComPtr<IUnknown> widened = copy;
        // Held by counter, copy and widened. The move that follows hands a reference over, so the
        // count stays at 3.
        EXPECT_EQ(refCount(counter.get()), 3u);
        ComPtr<IUnknown> moved = std::move(widened);
        EXPECT_EQ(widened, nullptr);
        EXPECT_EQ(refCount(counter.get()), 3u);
        // Self-assignment through a reference, so the compiler does not take it for a slip.
        ComPtr<ICounter>& same = copy;
        copy = same;
        copy = counter;
        EXPECT_EQ(refCount(counter.get()), 3u);
        // Leaves counter and copy as the only holders.
        moved = nullptr;
        EXPECT_EQ(refCount(counter.get()), 2u);
    }
    EXPECT_EQ(refCount(counter.get()), 1u);

    ComPtr<IGreeter> greeter;
    EXPECT_EQ(counter.queryInterface(greeter), S_OK);
    EXPECT_EQ(refCount(counter.get()), 2u);
    EXPECT_EQ(counter.queryInterface(greeter), S_OK);  // the earlier reference is dropped
    EXPECT_EQ(refCount(counter.get()), 2u);
    ComPtr<IGreeterEvents> events;
    EXPECT_EQ(counter.queryInterface(events), E_NOINTERFACE);
    EXPECT_EQ(events, nullptr);

    // detach gives up the pointer without releasing it and adopt takes it without adding a
    // reference. The count stays at 2, the other holder being greeter.
    ICounter* raw = counter.detach();
    EXPECT_EQ(counter, nullptr);
    auto adopted = ComPtr<ICounter>::adopt(raw);
    EXPECT_EQ(refCount(adopted.get()), 2u);
}

TEST(ObjectTest, CreationChecksItsArguments) {
    ComPtr<IUnknown> outer = newGreeter();
    void* object = nullptr;
    EXPECT_EQ((createInstance<Greeter>(nullptr, ICounter::kIid, nullptr)), E_POINTER);
    // An aggregated object can only be asked for its inner unknown.
    EXPECT_EQ((createInstance<Greeter>(outer.get(), ICounter::kIid, &object)), CLASS_E_NOAGGREGATION);
    // With aggregation refused, even the request for IID_IUnknown fails.
    EXPECT_EQ((createInstance<Greeter, Aggregation::Refused>(outer.get(), IID_IUnknown, &object)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    const long before = moduleLockCount();
    // The object has to exist before it can be asked for an interface, so this failure comes late
    // and creation must destroy it again.
    EXPECT_EQ((createInstance<Greeter>(nullptr, IGreeterEvents::kIid, &object)), E_NOINTERFACE);
    EXPECT_EQ(moduleLockCount(), before) << "the object that answered nothing is gone";
}

class FailingSetup : public ComObject<ICounter> {
public:
    using ComObject::ComObject;
    // Fails after the constructor has run, when the object already counts towards the module.
    HRESULT finalConstruct() { return E_OUTOFMEMORY; }
    HRESULT increment(LONG) override { return S_OK; }
    HRESULT value(LONG*) override { return S_OK; }
};

TEST(ObjectTest, ObjectThatFailsItsSetUpIsDestroyed) {
    const long before = moduleLockCount();
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(createInstance<FailingSetup>(nullptr, ICounter::kIid, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(moduleLockCount(), before);
}

// Its destructor takes and drops a reference to itself, as cleanup code may do.
class SelfQuerying : public ComObject<ICounter> {
public:
    using ComObject::ComObject;
    // The count has already dropped to zero when this runs. Taking and releasing self brings it
    // back to zero, which must not start a second deletion.
    ~SelfQuerying() override {
        ComPtr<ICounter> self;
        QueryInterface(ICounter::kIid, self.putVoid());
    }
    HRESULT increment(LONG) override { return S_OK; }
    HRESULT value(LONG*) override { return S_OK; }
};

TEST(ObjectTest, DestructorMayReferToItsOwnObject) {
    ComPtr<ICounter> object;
    ASSERT_EQ(createInstance<SelfQuerying>(nullptr, ICounter::kIid, object.putVoid()), S_OK);
    object = nullptr;  // must delete exactly once
}

TEST(ObjectTest, AggregatedObjectDelegatesToItsOuterObject) {
    const long before = moduleLockCount();
    {
        ComPtr<IOuter> outer;
        ASSERT_EQ(createInstance<Outer>(nullptr, IOuter::kIid, outer.putVoid()), S_OK);
        ComPtr<ICounter> counter = outer.query<ICounter>();
        ComPtr<IGreeter> greeter = outer.query<IGreeter>();
        ASSERT_TRUE(counter && greeter);

        // Every interface of the inner object has the outer object's identity and count.
        IUnknown* self = identity(outer.get());
        EXPECT_EQ(identity(counter.get()), self);
        EXPECT_EQ(identity(greeter.get()), self);
        // Both reads reach the outer object's count, since the inner interfaces delegate to it.
        EXPECT_EQ(refCount(counter.get()), refCount(outer.get()));
        EXPECT_EQ(counter.query<IOuter>(), outer);
        EXPECT_EQ(greeter.query<ICounter>(), counter);

        // References taken through the inner object's interfaces never reach its own count.
        ULONG inner = 0;
        outer->innerCount(&inner);
        // The one reference is m_inner.
        EXPECT_EQ(inner, 1u);
        // The outer object does not answer what neither object has.
        EXPECT_EQ(counter.query<IGreeterEvents>(), nullptr);
        // The greeter does have this interface, but Outer does not forward it.
        EXPECT_EQ(outer.query<IConnectionPointContainer>(), nullptr);
        // Outer and inner object each hold the module.
        EXPECT_EQ(moduleLockCount(), before + 2);
    }
    EXPECT_EQ(moduleLockCount(), before);
}

// A derived class adds an interface to everything its base answers.
struct ILoud : IUnknown {
    static constexpr IID kIid = makeGuid("{3F2A9C61-0B7E-4D1A-9E55-6C1D2B7A8E12}");
    using Base = IUnknown;
    virtual HRESULT shout() = 0;
};

class LoudGreeter : public Implements<Greeter, ILoud> {
public:
    using Implements::Implements;
    // Works on the counter inherited from Greeter, so the change shows through ICounter as well.
    HRESULT shout() override { return increment(10); }
};

TEST(ObjectTest, DerivedClassAddsInterfacesToItsBase) {
    ComPtr<ILoud> loud;
    ASSERT_EQ(createInstance<LoudGreeter>(nullptr, ILoud::kIid, loud.putVoid()), S_OK);
    ComPtr<ICounter> counter = loud.query<ICounter>();
    ASSERT_TRUE(counter);
    EXPECT_TRUE(loud.query<IDispatch>());
    EXPECT_EQ(identity(counter.get()), identity(loud.get()));
    EXPECT_EQ(refCount(counter.get()), refCount(loud.get()));
    loud->shout();
    LONG value = 0;
    counter->value(&value);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(counter.query<ILoud>(), loud);
}

TEST(ObjectTest, ClassFactoryCreatesAndLocksTheModule) {
    const long before = moduleLockCount();
    // Maps a class id to the function that creates its objects. An id missing from the array is
    // reported as not available.
    const ClassEntry classes[] = {{kClsidGreeter, &createInstance<Greeter>}};
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(classes, kClsidGreeter, IID_IClassFactory, factory.putVoid()), S_OK);
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(getClassObject(classes, kClsidSoloGreeter, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);

    ComPtr<ICounter> counter;
    ASSERT_EQ(factory->CreateInstance(nullptr, ICounter::kIid, counter.putVoid()), S_OK);
    // The lock belongs to the module and not to this factory: it outlasts the factory's release,
    // and one obtained later can undo it.
    EXPECT_EQ(factory->LockServer(1), S_OK);
    factory = nullptr;
    counter = nullptr;
    // Factory and counter are gone, so the one left is the lock.
    EXPECT_EQ(moduleLockCount(), before + 1);
    ASSERT_EQ(getClassObject(classes, kClsidGreeter, IID_IClassFactory, factory.putVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    factory = nullptr;
    EXPECT_EQ(moduleLockCount(), before);
}

}  // namespace
}  // namespace kel::com::testing
