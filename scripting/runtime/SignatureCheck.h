#pragma once
// Decoding of the blobs a CLI image's rows point at, in full, before Mono
// reads them. Mono asserts instead of refusing when a signature names a type
// row that does not exist (or the null row), holds an element type it does
// not know, or runs past its blob; a heap index moved by one byte lands in the
// middle of another blob and produces exactly that. Every decoder here reads
// only inside its blob and accepts a blob only when it is consumed exactly.

#include <cstdint>
#include <span>
#include <string>

namespace Quillan::Interp {

// Rows of the tables a signature's type references point into.
struct SignatureTables {
    std::uint32_t typeDefs = 0, typeRefs = 0, typeSpecs = 0;
    // Generic parameters of the type and of the method the signature belongs
    // to; -1 where the signature may be used in any context.
    int typeGenerics = -1, methodGenerics = -1;
};

enum class SignatureKind {
    Field,         // Field rows
    Method,        // MethodDef rows
    MemberRef,     // a field or a method (vararg allowed)
    Property,
    StandAlone,    // locals, or a method for calli
    TypeSpec,
    MethodSpec,
};

// Empty when the signature decodes in full; else what does not hold.
std::string CheckSignature(std::span<const std::uint8_t> blob, SignatureKind kind, const SignatureTables& tables);

// A Constant row's value of element type `type`.
std::string CheckConstantValue(std::uint8_t type, std::span<const std::uint8_t> blob);

// A CustomAttribute row's value, given the blob of its constructor's
// signature: prolog, each fixed argument the decoder can size, then the
// named argument count.
std::string CheckCustomAttributeValue(std::span<const std::uint8_t> constructorSignature,
                                      std::span<const std::uint8_t> value, const SignatureTables& tables);

}  // namespace Quillan::Interp
