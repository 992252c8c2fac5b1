/*
 * Walks the bytes of metadata signatures, constants and custom attribute values, and answers with
 * an empty string or with a phrase that says what is wrong. Reader is a cursor over one blob; its
 * methods consume bytes in format order and recurse for nested types. They report a fault by
 * throwing Bad through Refuse, and Checked turns that into the returned phrase. Row numbers and
 * generic parameter numbers are compared with the counts in SignatureTables; the types behind them
 * are not looked up.
 */
#include "scripting/runtime/SignatureCheck.h"

#include <optional>

namespace Quillan::Interp {
namespace {

// Not derived from std::exception, so Checked catches refusals alone and lets others, such as
// std::bad_alloc, pass to the caller.
struct Bad {
    std::string why;
};
[[noreturn]] void Refuse(std::string why) { throw Bad{std::move(why)}; }

// Element types (ECMA-335 II.23.1.16).
enum : std::uint8_t {
    kVoid = 0x01, kBoolean = 0x02, kChar = 0x03, kI1 = 0x04, kU1 = 0x05, kI2 = 0x06, kU2 = 0x07, kI4 = 0x08,
    kU4 = 0x09, kI8 = 0x0A, kU8 = 0x0B, kR4 = 0x0C, kR8 = 0x0D, kString = 0x0E, kPtr = 0x0F, kByRef = 0x10,
    kValueType = 0x11, kClass = 0x12, kVar = 0x13, kArray = 0x14, kGenericInst = 0x15, kTypedByRef = 0x16,
    kI = 0x18, kU = 0x19, kFnPtr = 0x1B, kObject = 0x1C, kSzArray = 0x1D, kMVar = 0x1E, kCModReqd = 0x1F,
    // kSentinel and kPinned are marks rather than types: MethodSig and Locals consume them where
    // they belong, and Type refuses them anywhere else.
    kCModOpt = 0x20, kSentinel = 0x41, kPinned = 0x45,
    // Custom attribute encodings.
    kSystemType = 0x50, kBoxed = 0x51, kField = 0x53, kProperty = 0x54, kEnum = 0x55,
};

// Bounds the recursion of Type. Without it a long run of 0x1D bytes, each an array of the next,
// would take a stack frame per byte.
constexpr int kMaxDepth = 64;

// Keeps at_ at or below the blob's size: Peek and Skip refuse before a read could pass the end.
// The blob and the tables are referred to, not copied, so both must outlive the reader.
class Reader {
public:
    Reader(std::span<const std::uint8_t> b, const SignatureTables& t) : b_(b), t_(t), methodGenerics_(t.methodGenerics) {}

    bool AtEnd() const { return at_ == b_.size(); }
    std::size_t Left() const { return b_.size() - at_; }
    std::uint8_t Peek() const {
        if (AtEnd()) Refuse("it ends early");
        return b_[at_];
    }
    std::uint8_t U8() {
        std::uint8_t v = Peek();
        ++at_;
        return v;
    }
    void Skip(std::size_t n) {
        // Comparing with what is left, rather than adding n to at_, cannot overflow for a huge n.
        if (n > Left()) Refuse("it ends early");
        at_ += n;
    }
    // Little-endian: the bytes 01 00 read with a width of 2 give 1. The result holds four bytes,
    // so the width must not exceed 4.
    std::uint32_t Fixed(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
        return v;
    }
    // The top bits of the first byte give the length: 0 means one byte, 10 two, 110 four, and the
    // higher bytes come first. So 81 02 gives (1 << 8) | 2 = 258. A first byte of 0xE0 or more is
    // refused.
    std::uint32_t Compressed() {
        std::uint8_t first = U8();
        if ((first & 0x80) == 0) return first;
        if ((first & 0xC0) == 0x80) return ((first & 0x3Fu) << 8) | U8();
        if ((first & 0xE0) != 0xC0) Refuse("it holds a bad compressed number");
        std::uint32_t v = (first & 0x1Fu) << 24;
        v |= static_cast<std::uint32_t>(U8()) << 16;
        v |= static_cast<std::uint32_t>(U8()) << 8;
        return v | U8();
    }
    // A count of items that each take at least one byte of what is left.
    std::uint32_t Count(const char* what) {
        std::uint32_t n = Compressed();
        // Checked before the caller loops, so a forged count cannot make the loop longer than the
        // blob: with 3 bytes left, a count of 4 is refused at once.
        if (n > Left()) Refuse(std::string("its ") + what + " count " + std::to_string(n) + " exceeds the blob");
        return n;
    }

    // The low two bits choose the table and the rest is the row. 0x49 is 73: 73 & 3 = 1 is TypeRef
    // and 73 >> 2 = 18 is the row, accepted when there are at least 18 TypeRef rows.
    void TypeDefOrRef() {
        std::uint32_t v = Compressed();
        std::uint32_t row = v >> 2;
        std::uint32_t rows = 0;
        const char* table = "";
        switch (v & 3) {
            case 0: rows = t_.typeDefs; table = "TypeDef"; break;
            case 1: rows = t_.typeRefs; table = "TypeRef"; break;
            // A TypeSpec row inside a signature could name itself, and
            // Mono would follow it for ever; compilers never write one.
            case 2: Refuse("it names a TypeSpec row inside a signature");
            // Tag 3 names no table. Refuse does not return, so this case and the one above need no
            // break.
            default: Refuse("it names a type through a bad coded index");
        }
        // Rows count from 1; row 0 is the null reference, which a signature cannot use as a type.
        if (row == 0 || row > rows)
            Refuse("it names row " + std::to_string(row) + " of " + table + ", which does not exist");
    }

    void CustomMods() {
        // Modifiers can be stacked. Reaching the end here is no error yet: the read of the type
        // that must follow refuses it.
        while (!AtEnd() && (Peek() == kCModReqd || Peek() == kCModOpt)) {
            U8();
            TypeDefOrRef();
        }
    }

    // Type (II.23.2.12); `allowVoid` for return types and pointers.
    void Type(int depth, bool allowVoid = false) {
        if (depth > kMaxDepth) Refuse("its types nest too deep");
        std::uint8_t e = U8();
        switch (e) {
            case kVoid:
                if (!allowVoid) Refuse("it holds void where a type is needed");
                return;
            case kBoolean: case kChar: case kI1: case kU1: case kI2: case kU2: case kI4: case kU4: case kI8:
            case kU8: case kR4: case kR8: case kString: case kI: case kU: case kObject: case kTypedByRef:
                return;
            case kPtr:
                CustomMods();
                Type(depth + 1, true);
                return;
            case kByRef:
                Type(depth + 1);
                return;
            case kValueType: case kClass:
                TypeDefOrRef();
                return;
            case kVar: case kMVar: {
                std::uint32_t n = Compressed();
                int known = e == kVar ? t_.typeGenerics : methodGenerics_;
                // Parameter numbers count from 0, so with two parameters 0 and 1 pass and 2 is
                // refused. A negative known count means it is not known, and then the 16-bit limit
                // alone applies.
                if (n > 0xFFFF || (known >= 0 && n >= static_cast<std::uint32_t>(known)))
                    Refuse(std::string("it names the generic parameter ") + std::to_string(n) + " of a " +
                           (e == kVar ? "type" : "method") + " with " + std::to_string(known));
                return;
            }
            // The element type is followed by the rank, the sizes and the lower bounds; either
            // list may be shorter than the rank. A two-dimensional int32 array without sizes or
            // bounds is 14 08 02 00 00.
            case kArray: {
                Type(depth + 1);
                std::uint32_t rank = Compressed();
                if (rank == 0 || rank > 32) Refuse("it holds an array of rank " + std::to_string(rank));
                std::uint32_t sizes = Compressed();
                if (sizes > rank) Refuse("its array has more sizes than dimensions");
                for (std::uint32_t i = 0; i < sizes; ++i) Compressed();
                std::uint32_t bounds = Compressed();
                if (bounds > rank) Refuse("its array has more bounds than dimensions");
                // Lower bounds are signed, but their encoding has the same lengths as the unsigned
                // one, so Compressed steps over them correctly.
                for (std::uint32_t i = 0; i < bounds; ++i) Compressed();
                return;
            }
            // For example 15 12 05 01 08: a class, TypeRef row 1 (5 >> 2), one argument, int32.
            case kGenericInst: {
                std::uint8_t k = U8();
                if (k != kClass && k != kValueType) Refuse("its generic instance is of no class");
                TypeDefOrRef();
                std::uint32_t n = Count("generic argument");
                if (n == 0) Refuse("its generic instance has no arguments");
                for (std::uint32_t i = 0; i < n; ++i) Type(depth + 1);
                return;
            }
            case kFnPtr:
                // The raised depth also tells MethodSig that this is an inner signature, whose
                // generic count has nothing to do with the method described by the tables.
                MethodSig(depth + 1, false);
                return;
            case kSzArray:
                CustomMods();
                Type(depth + 1);
                return;
            default:
                Refuse("it holds the unknown element type " + std::to_string(e));
        }
    }

    // RetType or Param (II.23.2.10/11).
    void Param(int depth, bool isReturn) {
        // The order is fixed: modifiers, the by-reference mark, then the type. Void passes for a
        // return type only.
        CustomMods();
        if (!AtEnd() && Peek() == kTypedByRef) {
            U8();
            return;
        }
        if (!AtEnd() && Peek() == kByRef) U8();
        Type(depth + 1, isReturn);
    }

    // MethodDefSig / MethodRefSig / StandAloneMethodSig, from its head.
    void MethodSig(int depth, bool allowVararg) {
        std::uint8_t head = U8();
        std::uint8_t conv = head & 0x0F;
        // The low four bits are the convention, 0x10 marks a generic method, 0x20 an instance
        // method and 0x40 an explicit this, which needs 0x20 beside it. So 0x20 and 0x60 pass,
        // while 0x40 alone is refused.
        if ((head & 0x80) || conv > 0x05 || ((head & 0x40) && !(head & 0x20)))
            Refuse("it has the bad calling convention " + std::to_string(head));
        int outerGenerics = methodGenerics_;
        if (head & 0x10) {
            std::uint32_t generics = Compressed();
            if (generics == 0 || generics > 0xFFFF) Refuse("it has " + std::to_string(generics) + " generic parameters");
            // The outermost signature must agree with the method's own generic parameter rows. A
            // negative count in the tables switches the comparison off.
            if (depth == 0 && t_.methodGenerics >= 0 && generics != static_cast<std::uint32_t>(t_.methodGenerics))
                Refuse("it has " + std::to_string(generics) + " generic parameters, its method " +
                       std::to_string(t_.methodGenerics));
            if (depth == 0 && t_.methodGenerics >= 0) methodGenerics_ = static_cast<int>(generics);
        } else if (depth == 0 && t_.methodGenerics > 0) {
            Refuse("it has no generic parameters, its method " + std::to_string(t_.methodGenerics));
        }
        std::uint32_t params = Count("parameter");
        // The parameter count leaves out the return type, which comes first. 20 01 01 08 is an
        // instance method with one parameter, returning void and taking an int32.
        Param(depth, true);
        bool sentinel = false;
        for (std::uint32_t i = 0; i < params; ++i) {
            // The sentinel separates the fixed arguments of a vararg call from the variable ones.
            // It is not counted as a parameter, so the same round goes on to read one. At most one
            // is accepted, and only with convention 5 where the caller allows it.
            if (!AtEnd() && Peek() == kSentinel) {
                if (!allowVararg || conv != 0x05 || sentinel) Refuse("it holds a misplaced sentinel");
                sentinel = true;
                U8();
            }
            Param(depth, false);
        }
        methodGenerics_ = outerGenerics;
    }

    void Field() {
        if (U8() != 0x06) Refuse("it is no field signature");
        CustomMods();
        if (!AtEnd() && Peek() == kByRef) U8();
        Type(0);
    }

    void Property() {
        // Masking out 0x20 accepts both 0x08, a static property, and 0x28, an instance one.
        if ((U8() & ~0x20) != 0x08) Refuse("it is no property signature");
        std::uint32_t params = Count("parameter");
        CustomMods();
        Type(0);
        // Indexer parameters follow the property's type, although their count stands before it.
        for (std::uint32_t i = 0; i < params; ++i) Param(0, false);
    }

    void Locals() {
        // CheckSignature has already seen this byte and chose Locals by it, so it is dropped
        // without a test.
        U8();  // 0x07
        std::uint32_t n = Count("local");
        if (n == 0) Refuse("it has no locals");
        for (std::uint32_t i = 0; i < n; ++i) {
            CustomMods();
            if (!AtEnd() && Peek() == kTypedByRef) {
                U8();
                continue;
            }
            // A pin may be followed by more modifiers, so each one is followed by another pass
            // over them.
            while (!AtEnd() && Peek() == kPinned) {
                U8();
                CustomMods();
            }
            if (!AtEnd() && Peek() == kByRef) U8();
            Type(0);
        }
    }

    void MethodSpec() {
        if (U8() != 0x0A) Refuse("it is no generic instantiation");
        std::uint32_t n = Count("generic argument");
        if (n == 0) Refuse("its instantiation has no arguments");
        for (std::uint32_t i = 0; i < n; ++i) Type(0);
    }

    // SerString: 0xFF (null) or a compressed length and that many bytes.
    void SerString() {
        // 0xFF cannot begin a compressed number, so it marks null without ambiguity. An empty
        // string is the single byte 00.
        if (Peek() == 0xFF) {
            U8();
            return;
        }
        Skip(Compressed());
    }

    std::span<const std::uint8_t> Rest() const { return b_.subspan(at_); }

private:
    std::span<const std::uint8_t> b_;
    const SignatureTables& t_;
    int methodGenerics_;
    std::size_t at_ = 0;
};

// An empty result also serves as the test for "not a primitive" in the functions below.
std::optional<int> PrimitiveSize(std::uint8_t e) {
    switch (e) {
        case kBoolean: case kI1: case kU1: return 1;
        case kChar: case kI2: case kU2: return 2;
        case kI4: case kU4: case kR4: return 4;
        case kI8: case kU8: case kR8: return 8;
        default: return std::nullopt;
    }
}

// A parameter type of an attribute constructor, as far as its encoding in the
// value can be sized without resolving other assemblies (an enum cannot).
struct ArgType {
    // String also stands for System.Type arguments, which are stored as a type name in the same
    // form. Unsized makes AttributeValue return false, which ends the walk without a refusal.
    enum class Kind { Primitive, String, Boxed, Array, Unsized } kind = Kind::Unsized;
    std::uint8_t element = 0;       // Primitive, or the element of Array
    Kind elementKind = Kind::Unsized;  // Array
};

// Reads one attribute argument of the given form; false when it cannot be sized.
bool AttributeValue(Reader& r, ArgType::Kind kind, std::uint8_t element, int depth);

// A boxed value carries its type in front: 08 2A 00 00 00 is the int32 42.
bool BoxedValue(Reader& r, int depth) {
    // Each object array within a box adds two levels, one for the array and one for its element.
    // Starting from 0, boxes at depths 2, 4, 6 and 8 pass and the next, at 10, is refused.
    if (depth > 8) Refuse("its boxed values nest too deep");
    std::uint8_t tag = r.U8();
    if (auto size = PrimitiveSize(tag)) return r.Skip(static_cast<std::size_t>(*size)), true;
    switch (tag) {
        case kString: case kSystemType: r.SerString(); return true;
        case kBoxed: return BoxedValue(r, depth + 1);
        case kEnum: return false;  // the value's size is the enum's, defined elsewhere
        case kSzArray: {
            std::uint8_t e = r.U8();
            ArgType::Kind k = PrimitiveSize(e) ? ArgType::Kind::Primitive
                : (e == kString || e == kSystemType) ? ArgType::Kind::String
                : e == kBoxed ? ArgType::Kind::Boxed : ArgType::Kind::Unsized;
            if (k == ArgType::Kind::Unsized) return false;
            return AttributeValue(r, ArgType::Kind::Array, e, depth + 1) && true;
        }
        default: Refuse("it holds the unknown boxed type " + std::to_string(tag));
    }
}

bool AttributeValue(Reader& r, ArgType::Kind kind, std::uint8_t element, int depth) {
    switch (kind) {
        // The dereference relies on callers choosing Primitive only after PrimitiveSize gave a
        // size for this same element.
        case ArgType::Kind::Primitive: r.Skip(static_cast<std::size_t>(*PrimitiveSize(element))); return true;
        case ArgType::Kind::String: r.SerString(); return true;
        case ArgType::Kind::Boxed: return BoxedValue(r, depth);
        case ArgType::Kind::Array: {
            std::uint32_t n = r.Fixed(4);
            // This count marks a null array, which has no elements after it.
            if (n == 0xFFFFFFFFu) return true;
            // A coarse bound of one byte per element, to stop huge counts early. Two int32
            // elements with 5 bytes left pass it, and the Skip of the second one refuses.
            if (n > r.Left()) Refuse("its array of " + std::to_string(n) + " elements exceeds the blob");
            // Constructor signatures write kClass and kObject where attribute values write
            // kSystemType and kBoxed; arrays from both come through here, so both forms are
            // accepted.
            ArgType::Kind k = PrimitiveSize(element) ? ArgType::Kind::Primitive
                : (element == kString || element == kSystemType || element == kClass) ? ArgType::Kind::String
                : (element == kObject || element == kBoxed) ? ArgType::Kind::Boxed : ArgType::Kind::Unsized;
            for (std::uint32_t i = 0; i < n; ++i)
                if (!AttributeValue(r, k, element, depth + 1)) return false;
            return true;
        }
        case ArgType::Kind::Unsized: return false;
    }
    return false;
}

std::string Checked(auto&& decode) {
    try {
        decode();
        return {};
    } catch (const Bad& b) {
        return b.why;
    }
}

}  // namespace

std::string CheckSignature(std::span<const std::uint8_t> blob, SignatureKind kind, const SignatureTables& tables) {
    return Checked([&] {
        Reader r(blob, tables);
        // Refuses an empty blob, and leaves the head in place because the chosen method reads it
        // again.
        std::uint8_t head = r.Peek();
        switch (kind) {
            case SignatureKind::Field: r.Field(); break;
            case SignatureKind::Method: r.MethodSig(0, false); break;
            case SignatureKind::MemberRef:
                // A member reference names a field or a method. Only references and stand-alone
                // signatures may hold a sentinel, since it belongs to a call and not to a
                // definition.
                if (head == 0x06) r.Field(); else r.MethodSig(0, true);
                break;
            case SignatureKind::Property: r.Property(); break;
            case SignatureKind::StandAlone:
                if (head == 0x07) r.Locals();
                else if (head == 0x06) r.Field();
                else r.MethodSig(0, true);
                break;
            case SignatureKind::TypeSpec: r.Type(0); break;
            case SignatureKind::MethodSpec: r.MethodSpec(); break;
        }
        // A well-formed beginning is not enough: 06 08 08 reads as an int32 field and is then
        // refused for the byte left over.
        if (!r.AtEnd()) Refuse(std::to_string(r.Left()) + " bytes follow its end");
    });
}

std::string CheckConstantValue(std::uint8_t type, std::span<const std::uint8_t> blob) {
    if (auto size = PrimitiveSize(type)) {
        if (blob.size() != static_cast<std::size_t>(*size))
            return "a constant of element type " + std::to_string(type) + " has " + std::to_string(blob.size()) + " bytes";
        return {};
    }
    // Strings are UTF-16, two bytes a unit: "ab" has 4 bytes, and an empty blob is the empty
    // string.
    if (type == kString) return blob.size() % 2 ? "a string constant has an odd length" : "";
    if (type == kClass) {
        // The only constant of a reference type other than string is null, stored as four zero
        // bytes. The size test stands first so that the index reads stay inside the blob.
        if (blob.size() != 4 || blob[0] || blob[1] || blob[2] || blob[3]) return "a class constant is not null";
        return {};
    }
    return "a constant has the element type " + std::to_string(type);
}

std::string CheckCustomAttributeValue(std::span<const std::uint8_t> constructorSignature,
                                      std::span<const std::uint8_t> value, const SignatureTables& tables) {
    // Constructor arguments carry no type in the value, so the signature says how to read them;
    // named arguments state their own. Returning early from the lambda yields the empty string,
    // which then means that nothing wrong was found up to that point.
    return Checked([&] {
        Reader sig(constructorSignature, tables);
        std::uint8_t head = sig.U8();
        // A generic head is followed by one more number, which must be passed to reach the
        // parameter count.
        if (head & 0x10) sig.Compressed();
        std::uint32_t params = sig.Compressed();
        sig.CustomMods();
        if (sig.U8() != kVoid) Refuse("its constructor does not return void");
        Reader v(value, tables);
        // The prolog is the bytes 01 00. For a constructor taking one int32, 01 00 05 00 00 00 00
        // 00 is the prolog, the value 5 and no named arguments.
        if (v.Fixed(2) != 0x0001) Refuse("its value has no prolog");
        for (std::uint32_t i = 0; i < params; ++i) {
            sig.CustomMods();
            std::uint8_t e = sig.U8();
            ArgType::Kind kind = ArgType::Kind::Unsized;
            std::uint8_t element = e;
            if (PrimitiveSize(e)) kind = ArgType::Kind::Primitive;
            else if (e == kString || e == kClass) kind = ArgType::Kind::String;  // a class argument is a System.Type
            else if (e == kObject) kind = ArgType::Kind::Boxed;
            else if (e == kSzArray) {
                kind = ArgType::Kind::Array;
                element = sig.U8();
            }
            if (!AttributeValue(v, kind, element, 0)) return;  // an enum: the rest cannot be sized here
        }
        // This count is present even when it is zero, so a value that stops after its constructor
        // arguments is refused.
        std::uint32_t named = v.Fixed(2);
        for (std::uint32_t i = 0; i < named; ++i) {
            // Each named argument is its sort, its type, its name and its value: 54 08 01 41 07 00
            // 00 00 sets the int32 property "A" to 7.
            std::uint8_t what = v.U8();
            if (what != kField && what != kProperty) Refuse("its named argument is neither field nor property");
            std::uint8_t e = v.U8();
            // The enum's name would follow, but not the width of its value, so the walk stops here
            // without a refusal.
            if (e == kEnum) return;
            std::uint8_t element = e;
            ArgType::Kind kind = PrimitiveSize(e) ? ArgType::Kind::Primitive
                : (e == kString || e == kSystemType) ? ArgType::Kind::String
                : e == kBoxed ? ArgType::Kind::Boxed : ArgType::Kind::Unsized;
            if (e == kSzArray) {
                kind = ArgType::Kind::Array;
                element = v.U8();
                if (element == kEnum) return;
            }
            if (kind == ArgType::Kind::Unsized) Refuse("its named argument has the unknown type " + std::to_string(e));
            v.SerString();  // the name
            if (!AttributeValue(v, kind, element, 0)) return;
        }
        if (!v.AtEnd()) Refuse(std::to_string(v.Left()) + " bytes follow its value");
    });
}

}  // namespace Quillan::Interp
