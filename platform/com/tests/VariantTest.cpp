/*
 * Pins down the variant and safe array functions: conversion between types, deep copying,
 * clearing, and the bounds and lock rules of byte vectors. Conversions run from a table, with one
 * fresh source and destination for each row. Across the tests a refused call must report its exact
 * error, and where a variant is involved it must also leave that variant as it was.
 */
#include "com/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "com/Bstr.h"
#include "com/ScopedVariant.h"

namespace kel::com {
namespace {

using namespace kel::base;

// One row of the conversion table. The source is a factory, so the row builds its variant only
// when the loop reaches it.
struct Conversion {
    const char* name;
    std::function<ScopedVariant()> source;
    VARTYPE target;
    HRESULT expected;
    double value;  // the numeric result when expected is S_OK
};

// Widens the numeric member chosen by vt to double, which holds each of these integer types
// exactly, so results can be compared with equality. A true BOOL reads as -1, and any other type
// fails the test.
double numberOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_I4:
            return v.lVal;
        case VT_UI1:
            return v.bVal;
        case VT_UI2:
            return v.uiVal;
        case VT_R8:
            return v.dblVal;
        case VT_BOOL:
            return v.boolVal;
        default:
            ADD_FAILURE() << "not a number: " << v.vt;
            return 0;
    }
}

TEST(VariantTest, ChangesTypeAmongNumbersWithRangeChecks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rounding comes before the range check, and halves go to the even neighbour. So 2147483647.4
    // becomes 2147483647 and fits, while 2147483647.5 becomes 2147483648 and overflows. True
    // counts as -1, which fits I4 but not UI1. Rows that expect an error carry a value of 0 that
    // is not compared.
    const Conversion table[] = {
        {"I4 to UI1", [] { return ScopedVariant::i4(255); }, VT_UI1, S_OK, 255},
        {"I4 above UI1", [] { return ScopedVariant::i4(256); }, VT_UI1, DISP_E_OVERFLOW, 0},
        {"negative I4 to UI2", [] { return ScopedVariant::i4(-1); }, VT_UI2, DISP_E_OVERFLOW, 0},
        {"UI2 to I4", [] { return ScopedVariant::ui2(65535); }, VT_I4, S_OK, 65535},
        {"R8 half rounds to even, down", [] { return ScopedVariant::r8(2.5); }, VT_I4, S_OK, 2},
        {"R8 half rounds to even, up", [] { return ScopedVariant::r8(3.5); }, VT_I4, S_OK, 4},
        {"negative R8 half", [] { return ScopedVariant::r8(-2.5); }, VT_I4, S_OK, -2},
        {"R8 at the I4 limit", [] { return ScopedVariant::r8(2147483647.4); }, VT_I4, S_OK, 2147483647},
        {"R8 past the I4 limit", [] { return ScopedVariant::r8(2147483647.5); }, VT_I4, DISP_E_OVERFLOW, 0},
        {"NaN", [nan] { return ScopedVariant::r8(nan); }, VT_I4, DISP_E_OVERFLOW, 0},
        {"true to I4", [] { return ScopedVariant::boolean(true); }, VT_I4, S_OK, -1},
        {"true to UI1", [] { return ScopedVariant::boolean(true); }, VT_UI1, DISP_E_OVERFLOW, 0},
        {"number to BOOL", [] { return ScopedVariant::ui1(7); }, VT_BOOL, S_OK, VARIANT_TRUE},
        {"zero to BOOL", [] { return ScopedVariant::r8(0.0); }, VT_BOOL, S_OK, VARIANT_FALSE},
        {"empty to I4", [] { return ScopedVariant(); }, VT_I4, S_OK, 0},
        {"UI1 to R8", [] { return ScopedVariant::ui1(200); }, VT_R8, S_OK, 200},
        {"BSTR to I4", [] { return ScopedVariant::utf8("12"); }, VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"I4 to BSTR", [] { return ScopedVariant::i4(12); }, VT_BSTR, DISP_E_TYPEMISMATCH, 0},
        {"bytes to I4", [] { return ScopedVariant::bytes(std::vector<std::uint8_t>{1}); }, VT_I4,
         DISP_E_TYPEMISMATCH, 0},
        {"to an unknown type", [] { return ScopedVariant::i4(1); }, 2, DISP_E_BADVARTYPE, 0},
    };
    for (const Conversion& c : table) {
        SCOPED_TRACE(c.name);
        ScopedVariant source = c.source();
        // The destination starts as a recognisable I4 of 99, so a failed conversion that cleared
        // or overwrote it would show.
        ScopedVariant destination = ScopedVariant::i4(99);
        EXPECT_EQ(VariantChangeType(destination.get(), source.get(), 0, c.target), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(destination.type(), c.target);
            EXPECT_EQ(numberOf(*destination.get()), c.value);
        } else {
            EXPECT_EQ(destination.type(), VT_I4) << "a failed conversion leaves the destination";
            EXPECT_EQ(destination.get()->lVal, 99);
        }
    }
}

TEST(VariantTest, ChangesTypeInPlace) {
    ScopedVariant value = ScopedVariant::utf8("text");
    // Source and destination are the same variant, so the conversion must not free the old string
    // before it has finished reading it.
    ASSERT_EQ(VariantChangeType(value.get(), value.get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(bstrView(value.get()->bstrVal), u"text");
    ScopedVariant number = ScopedVariant::r8(41.6);
    // 41.6 rounds to 42, and the new type replaces the old one in the same variant.
    ASSERT_EQ(VariantChangeType(number.get(), number.get(), 0, VT_UI1), S_OK);
    EXPECT_EQ(number.type(), VT_UI1);
    EXPECT_EQ(number.get()->bVal, 42);
    ScopedVariant empty;
    // An empty variant becomes a string of length 0, just as the table turns it into the number 0.
    ASSERT_EQ(VariantChangeType(empty.get(), empty.get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(empty.type(), VT_BSTR);
    EXPECT_EQ(SysStringLen(empty.get()->bstrVal), 0u);
}

TEST(VariantTest, CopiesAreDeepAndIndependent) {
    ScopedVariant text = ScopedVariant::utf8("abc");
    ScopedVariant bytes = ScopedVariant::bytes(std::vector<std::uint8_t>{1, 2, 3});
    ScopedVariant textCopy = ScopedVariant::i4(5);
    ScopedVariant bytesCopy;
    // The destination already holds an I4, so the copy must replace both its type and its value.
    ASSERT_EQ(VariantCopy(textCopy.get(), text.get()), S_OK);
    ASSERT_EQ(VariantCopy(bytesCopy.get(), bytes.get()), S_OK);
    ASSERT_EQ(textCopy.type(), VT_BSTR);
    // Different pointers show that the string was duplicated; writing through the copy then
    // confirms that the source keeps its own characters.
    EXPECT_NE(textCopy.get()->bstrVal, text.get()->bstrVal);
    textCopy.get()->bstrVal[0] = u'x';
    EXPECT_EQ(bstrView(text.get()->bstrVal), u"abc");
    ASSERT_EQ(bytesCopy.type(), VT_ARRAY | VT_UI1);
    static_cast<std::uint8_t*>(bytesCopy.get()->parray->pvData)[0] = 9;
    EXPECT_EQ(static_cast<std::uint8_t*>(bytes.get()->parray->pvData)[0], 1);
    // Copying a variant onto itself must succeed and keep the text, which clearing the destination
    // first would destroy.
    EXPECT_EQ(VariantCopy(text.get(), text.get()), S_OK);
    EXPECT_EQ(bstrView(text.get()->bstrVal), u"abc");
}

TEST(VariantTest, ClearRefusesWhatItCannotFree) {
    VARIANT unknown;
    VariantInit(&unknown);
    unknown.vt = 9;  // an interface pointer, which this layer does not carry
    // A type that cannot be freed is refused, and vt stays 9 instead of being reset to empty.
    EXPECT_EQ(VariantClear(&unknown), DISP_E_BADVARTYPE);
    EXPECT_EQ(unknown.vt, 9);

    ScopedVariant bytes = ScopedVariant::bytes(std::vector<std::uint8_t>{1});
    void* data = nullptr;
    // Accessing the data locks the array. Clearing must fail while the lock is held and succeed
    // once SafeArrayUnaccessData releases it.
    ASSERT_EQ(SafeArrayAccessData(bytes.get()->parray, &data), S_OK);
    EXPECT_EQ(VariantClear(bytes.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(bytes.type(), VT_ARRAY | VT_UI1);
    ASSERT_EQ(SafeArrayUnaccessData(bytes.get()->parray), S_OK);
    EXPECT_EQ(VariantClear(bytes.get()), S_OK);
    EXPECT_EQ(bytes.type(), VT_EMPTY);
}

TEST(SafeArrayTest, VectorHasItsBoundsAndLocks) {
    // Four elements starting at index -2 end at -2 + 4 - 1 = 1.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, -2, 4);
    ASSERT_NE(array, nullptr);
    LONG lower = 0;
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, -2);
    EXPECT_EQ(upper, 1);
    // Dimensions count from 1, so for a vector both 2 and 0 are bad indexes.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array, 0, &upper), DISP_E_BADINDEX);

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    // A new vector starts with its bytes set to zero.
    EXPECT_EQ(
        std::vector<std::uint8_t>(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + 4),
        (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    // The single lock is already released, so a second release has nothing to undo and is an
    // error.
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayTest, RefusesOtherElementTypesAndBoundsBeyondTheIndexRange) {
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 4), nullptr);
    // The upper bound, lower + count - 1, must fit a LONG. Two elements starting at the maximum
    // would end one past it.
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, std::numeric_limits<LONG>::max(), 2), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 1, 0xFFFFFFFFu), nullptr);
    // A single element at the maximum index is the largest case that still fits, since the upper
    // bound equals the lower one.
    SAFEARRAY* last = SafeArrayCreateVector(VT_UI1, std::numeric_limits<LONG>::max(), 1);
    ASSERT_NE(last, nullptr);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(last, 1, &upper), S_OK);
    EXPECT_EQ(upper, std::numeric_limits<LONG>::max());
    EXPECT_EQ(SafeArrayDestroy(last), S_OK);
}

}  // namespace
}  // namespace kel::com
