// The packet codec and the event parser, as tables of frames.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/Log.h"
#include "net/Ack.h"
#include "net/Decoder.h"
#include "net/Encoder.h"
#include "net/Parser.h"
#include "net/SocketIOException.h"

namespace Quillan::Net {
namespace {

using E = EnginePacketType;
using S = SocketPacketType;

// One row of the encode table. The label ends up in the test name through LabelOf, and GoogleTest
// accepts only unique names made of ASCII letters, digits and underscores there, so a new row
// needs a label of that form.
struct EncodeCase {
    const char* label;
    Packet packet;
    const char* frame;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesFrame) {
    EXPECT_EQ(Encoder().Encode(GetParam().packet), GetParam().frame);
}

// Test names and failure messages show the case's label.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.label; }

// Passed by name as the last argument of the INSTANTIATE macros, which call it for a row's name
// suffix. It works for a row type with a label member that converts to std::string, so a new table
// only needs such a field.
template <class P>
std::string LabelOf(const ::testing::TestParamInfo<P>& param) {
    return param.param.label;
}

const Json kChatHi = Json::array({"chat", "hi"});

// The Packet arguments are engine type, socket type, attachment count, namespace, id and payload.
// For "462-/n,3[]" the encoder writes 4 (message), 6 (binary ack), the count 2 with a dash, the
// namespace with its comma, the id 3 and the payload. The default or empty namespace, an id of -1
// and a missing or null payload leave no trace, and the plain event rows show that an attachment
// count of 0 is not written.
INSTANTIATE_TEST_SUITE_P(
    Frames, EncodeTest,
    ::testing::Values(
        EncodeCase{"ping", Packet(E::PING), "2"},
        EncodeCase{"pong", Packet(E::PONG), "3"},
        EncodeCase{"close", Packet(E::CLOSE), "1"},
        // Only the engine digit, whatever the other fields hold.
        EncodeCase{"non_message_ignores_fields", Packet(E::PING, S::EVENT, 2, "/room", 7, kChatHi), "2"},
        EncodeCase{"event_default_namespace", Packet(E::MESSAGE, S::EVENT, 0, "/", -1, kChatHi), R"(42["chat","hi"])"},
        EncodeCase{"event_with_id_and_namespace", Packet(E::MESSAGE, S::EVENT, 0, "/room", 7, kChatHi),
                   R"(42/room,7["chat","hi"])"},
        EncodeCase{"ack", Packet(E::MESSAGE, S::ACK, -1, "/", 1, Json::array({"ok"})), R"(431["ok"])"},
        EncodeCase{"disconnect", Packet(E::MESSAGE, S::DISCONNECT, -1, "/", -1, std::nullopt), "41"},
        EncodeCase{"bare_event_slash", Packet(E::MESSAGE, S::EVENT, -1, "/", -1, std::nullopt), "42"},
        EncodeCase{"bare_event_empty_nsp", Packet(E::MESSAGE, S::EVENT, -1, "", -1, std::nullopt), "42"},
        EncodeCase{"null_payload_not_written", Packet(E::MESSAGE, S::EVENT, -1, "/", -1, Json()), "42"},
        EncodeCase{"binary_event_counts_attachments",
                   Packet(E::MESSAGE, S::BINARY_EVENT, 1, "/", -1, Json::array({"f"})), R"(451-["f"])"},
        EncodeCase{"binary_ack_with_namespace_and_id",
                   Packet(E::MESSAGE, S::BINARY_ACK, 2, "/n", 3, Json::array()), "462-/n,3[]"},
        EncodeCase{"quote_and_backslash_escaped",
                   Packet(E::MESSAGE, S::EVENT, 0, "/", -1, Json::array({"a\"b", "c\\d"})),
                   R"(42["a\"b","c\\d"])"},
        EncodeCase{"unicode_kept", Packet(E::MESSAGE, S::EVENT, 0, "/", -1, Json::array({"消息"})),
                   "42[\"消息\"]"}),
    LabelOf<EncodeCase>);

// The byte 0xff cannot occur in UTF-8, so writing the payload as JSON text throws. The encoder has
// to turn that into its own exception, and its message describes the packet, so building the
// message must survive the same bad payload.
TEST(EncoderTest, InvalidUtf8PayloadRaisesWithPacketText) {
    Packet packet(E::MESSAGE, S::EVENT, 0, "/", 4, Json::array({std::string("bad\xff")}));
    try {
        Encoder().Encode(packet);
        FAIL() << "expected SocketIOException";
    } catch (const SocketIOException& e) {
        // rfind with position 0 can match only at the very start, which makes this a "starts with"
        // test. The expected prefix stops at "json=", leaving open how the unprintable payload is
        // shown.
        EXPECT_EQ(e.Message().rfind("Packet encoding failed: [Packet: enginePacketType=MESSAGE, "
                                    "socketPacketType=EVENT, attachments=0, nsp=/, id=4, json=",
                                    0),
                  0u)
            << e.Message();
        // The original failure must stay attached to the wrapper, and ToString joins the two with
        // an arrow.
        EXPECT_TRUE(e.InnerException());
        EXPECT_NE(e.ToString().find(" ---> "), std::string::npos);
    }
}

struct DecodeCase {
    const char* label;
    const char* frame;
    E engine;
    S socket;
    const char* nsp;
    int id;
    const char* json;  // null: no payload
    // A value of -1 means the frame carried no count. Only the binary rows set this field, so the
    // others also check that the decoder leaves the count alone.
    int attachments = -1;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReadsFrame) {
    const DecodeCase& c = GetParam();
    // Bad JSON is logged and not thrown, which the bad_json_dropped row provokes, so the capture
    // has to exist before Decode runs.
    virel::LogCapture log;
    Packet p = Decoder().Decode(c.frame);
    EXPECT_EQ(p.enginePacketType, c.engine);
    EXPECT_EQ(p.socketPacketType, c.socket);
    EXPECT_EQ(p.nsp, c.nsp);
    EXPECT_EQ(p.id, c.id);
    EXPECT_EQ(p.attachments, c.attachments);
    if (c.json) {
        ASSERT_TRUE(p.json.has_value());
        // Both sides are compared as parsed values, so spacing in the expected text does not
        // matter.
        EXPECT_EQ(*p.json, Json::parse(c.json));
    } else {
        EXPECT_FALSE(p.json.has_value()) << p.ToString();
    }
}

// Digits after the header are read greedily as the id: "4312[]" is message, ack, id 12, payload
// []. An engine packet other than a message has no socket type and yields UNKNOWN. In "42 [1]" the
// space is no digit, so the id stays -1, and the JSON parser skips the space before [1]. A payload
// that cannot be used is dropped while the header fields are still returned.
INSTANTIATE_TEST_SUITE_P(
    Frames, DecodeTest,
    ::testing::Values(
        DecodeCase{"connect", "40", E::MESSAGE, S::CONNECT, "/", -1, nullptr},
        DecodeCase{"ping", "2", E::PING, S::UNKNOWN, "/", -1, nullptr},
        DecodeCase{"pong", "3", E::PONG, S::UNKNOWN, "/", -1, nullptr},
        DecodeCase{"open", R"(0{"sid":"abc","upgrades":[],"pingInterval":25000,"pingTimeout":5000})", E::OPEN,
                   S::UNKNOWN, "/", -1, R"({"sid":"abc","upgrades":[],"pingInterval":25000,"pingTimeout":5000})"},
        DecodeCase{"ack_id_0", R"(430["x",1])", E::MESSAGE, S::ACK, "/", 0, R"(["x",1])"},
        DecodeCase{"ack_id_12", R"(4312[])", E::MESSAGE, S::ACK, "/", 12, "[]"},
        DecodeCase{"ack_without_arguments", "431", E::MESSAGE, S::ACK, "/", 1, nullptr},
        DecodeCase{"namespace_then_payload", R"(42/room,["a"])", E::MESSAGE, S::EVENT, "/room", -1, R"(["a"])"},
        DecodeCase{"namespace_id_payload", R"(42/room,7["a"])", E::MESSAGE, S::EVENT, "/room", 7, R"(["a"])"},
        DecodeCase{"event", R"(42["chat",{"a":1}])", E::MESSAGE, S::EVENT, "/", -1, R"(["chat",{"a":1}])"},
        // One character after the header is not parsed.
        DecodeCase{"one_char_payload", "42[", E::MESSAGE, S::EVENT, "/", -1, nullptr},
        DecodeCase{"bad_json_dropped", "42[nope", E::MESSAGE, S::EVENT, "/", -1, nullptr},
        DecodeCase{"space_is_not_an_id", "42 [1]", E::MESSAGE, S::EVENT, "/", -1, "[1]"},
        DecodeCase{"disconnect", "41", E::MESSAGE, S::DISCONNECT, "/", -1, nullptr},
        DecodeCase{"close", "1", E::CLOSE, S::UNKNOWN, "/", -1, nullptr},
        DecodeCase{"namespace_connect", "40/chat,", E::MESSAGE, S::CONNECT, "/chat", -1, nullptr},
        DecodeCase{"namespace_disconnect", "41/chat,", E::MESSAGE, S::DISCONNECT, "/chat", -1, nullptr},
        DecodeCase{"namespace_connect_session", R"(40/chat,{"sid":"x"})", E::MESSAGE, S::CONNECT, "/chat", -1,
                   R"({"sid":"x"})"},
        // Binary packets count their attachments before the namespace and id.
        DecodeCase{"binary_event", R"(451-["b",{"_placeholder":true,"num":0}])", E::MESSAGE, S::BINARY_EVENT, "/",
                   -1, R"(["b",{"_placeholder":true,"num":0}])", 1},
        DecodeCase{"binary_ack_namespace_id", R"(462-/room,9[{"_placeholder":true,"num":1}])", E::MESSAGE,
                   S::BINARY_ACK, "/room", 9, R"([{"_placeholder":true,"num":1}])", 2}),
    LabelOf<DecodeCase>);

// Nesting is bounded before the payload is parsed; brackets inside strings
// do not count.
TEST(DecoderTest, NestingDepthIsBounded) {
    // The event's own array counts as one level. With nested(max - 1) inside it the payload is
    // exactly max deep and passes, while nested(max) inside it makes max + 1 and is refused. An
    // ack payload has no such wrapper here, hence nested(max + 1) to go one over.
    const int max = Decoder::kMaxDepth;
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    Packet deepest = Decoder().Decode("42[\"e\"," + nested(max - 1) + "]");
    ASSERT_TRUE(deepest.json);
    // The third frame shows that braces count like brackets. It is also never closed properly: if
    // the parser ran before the depth check, it would be logged as bad JSON and a packet returned,
    // and the test would fail with "decoded".
    for (const std::string& frame : {"42[\"e\"," + nested(max) + "]", "431" + nested(max + 1),
                                     "42[\"e\",{\"a\":" + std::string(max, '{') + "}]"}) {
        SCOPED_TRACE(frame.substr(0, 12));
        try {
            Decoder().Decode(frame);
            // ADD_FAILURE lets the loop go on to the remaining frames, where FAIL would leave the
            // test.
            ADD_FAILURE() << "decoded";
        } catch (const SocketIOException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Packet decoding failed: 4", 0), 0u);
        }
    }
    // The escaped quote sits between two runs of brackets. A depth scan that took it for the end
    // of the string would count the second run as nesting and refuse the frame. The test tells
    // something only while 5000 is above kMaxDepth.
    const std::string brackets(5000, '[');
    Packet text = Decoder().Decode("42[\"e\",\"" + brackets + "\\\"" + brackets + "\"]");
    ASSERT_TRUE(text.json);
    EXPECT_EQ((*text.json)[1].get<std::string>(), brackets + "\"" + brackets);
}

// A broken payload is not a broken frame: the call returns normally without a payload, and the
// only trace is a single log line at Exception level.
TEST(DecoderTest, BadJsonIsLoggedAsException) {
    virel::LogCapture log;
    Packet p = Decoder().Decode("42[nope");
    EXPECT_FALSE(p.json);
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, virel::LogLevel::Exception);
}

class DecodeFailureTest : public ::testing::TestWithParam<const char*> {};

// A frame whose header cannot be read raises, unlike one with bad payload JSON. The message has to
// end in the frame exactly as received, and the cause has to be attached.
TEST_P(DecodeFailureTest, RaisesWithFrameText) {
    const std::string frame = GetParam();
    try {
        Decoder().Decode(frame);
        FAIL() << "expected SocketIOException for '" << frame << "'";
    } catch (const SocketIOException& e) {
        EXPECT_EQ(e.Message(), "Packet decoding failed: " + frame);
        EXPECT_TRUE(e.InnerException());
    }
}

// "4" lacks its socket type and "42/room" the comma that ends a namespace. An event with nothing
// after the comma fails too, although "40/chat," and "41/chat," decode. In the last frame the id
// would be 99999999999, above the 2147483647 a 32-bit int can hold.
INSTANTIATE_TEST_SUITE_P(Frames, DecodeFailureTest,
                         ::testing::Values("", "x", "4", "4x", "x2[]", "42/room", "42/room,", "40/",
                                           "4299999999999[]"));

// The meaning of data depends on name. With a name it is the JSON text of the first argument, or
// null when there is none. Without one it is the exact failure message, so it must not be null
// there.
struct ParseCase {
    const char* label;
    const char* json;
    const char* name;   // null: failure expected
    const char* data;   // expected argument or failure message
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, Parses) {
    const ParseCase& c = GetParam();
    Json json = Json::parse(c.json);
    if (c.name) {
        SocketIOEvent ev = Parser().Parse(json);
        EXPECT_EQ(ev.name, c.name);
        // The iterator range skips the name and builds an array of what follows it:
        // ["a",{},{"b":2}] gives [{},{"b":2}], and ["tick"] gives an empty array.
        EXPECT_EQ(ev.args, Json(json.begin() + 1, json.end())) << "every argument";
        // data holds the first argument alone. An argument that is JSON null still counts as
        // present: ["chat",null] must set data to a null value, while ["tick"] must leave it
        // unset.
        if (c.data) {
            ASSERT_TRUE(ev.data);
            EXPECT_EQ(*ev.data, Json::parse(c.data));
        } else {
            EXPECT_FALSE(ev.data);
        }
    } else {
        try {
            Parser().Parse(json);
            FAIL() << "expected SocketIOException";
        } catch (const SocketIOException& e) {
            EXPECT_EQ(e.Message(), c.data);
        }
    }
}

// An object is reported as 0 parameters even when it has members, the same message as for an empty
// array. The name has to be a string before anything else is accepted, so [5,"x"] and [1] fail
// alike.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ParseTest,
    ::testing::Values(
        ParseCase{"name_only", R"(["tick"])", "tick", nullptr},
        ParseCase{"object", R"(["chat",{"a":1}])", "chat", R"({"a":1})"},
        ParseCase{"text", R"(["chat","hi"])", "chat", R"("hi")"},
        ParseCase{"number", R"(["chat",5])", "chat", "5"},
        ParseCase{"array", R"(["chat",[1]])", "chat", "[1]"},
        ParseCase{"bool", R"(["chat",true])", "chat", "true"},
        ParseCase{"null", R"(["chat",null])", "chat", "null"},
        ParseCase{"three_elements", R"(["a",{},{"b":2}])", "a", "{}"},
        ParseCase{"name_not_text", R"([5,"x"])", nullptr, "Invalid parameter type. NUMBER received while expecting STRING"},
        ParseCase{"empty", "[]", nullptr, "Invalid number of parameters received: 0"},
        ParseCase{"not_an_array", R"({"a":1})", nullptr, "Invalid number of parameters received: 0"},
        ParseCase{"numeric_name", "[1]", nullptr, "Invalid parameter type. NUMBER received while expecting STRING"}),
    LabelOf<ParseCase>);

TEST(TextFormsTest, PacketEventAckAndException) {
    EXPECT_EQ(Packet().ToString(),
              "[Packet: enginePacketType=UNKNOWN, socketPacketType=UNKNOWN, attachments=-1, nsp=/, id=-1, json=]");
    EXPECT_EQ(Packet(E::MESSAGE, S::EVENT, 0, "/", 3, kChatHi).ToString(),
              R"([Packet: enginePacketType=MESSAGE, socketPacketType=EVENT, attachments=0, nsp=/, id=3, json=["chat","hi"]])");
    EXPECT_EQ(SocketIOEvent("a").ToString(), "[SocketIOEvent: name=a, data=]");
    EXPECT_EQ(SocketIOEvent("a", Json{{"k", 1}}).ToString(), R"([SocketIOEvent: name=a, data={"k":1}])");
    // The text goes on with a time that differs from run to run, so only the part before it is
    // compared.
    Ack ack(5, [](const Json&) {});
    EXPECT_EQ(ack.ToString().rfind("[Ack: packetId=5, time=", 0), 0u);
    EXPECT_EQ(SocketIOException("m").ToString(), "Quillan::Net::SocketIOException: m");
    EXPECT_FALSE(std::string(SocketIOException().what()).empty());
    EXPECT_EQ(KindOf(Json::binary({1})), JsonKind::BAKED);
    EXPECT_EQ(KindOf(Json(1.5)), JsonKind::NUMBER);
    // The JSON library keeps unsigned integers as a type apart from signed ones and floats, so
    // this needs its own check that it still maps to NUMBER.
    EXPECT_EQ(KindOf(Json(7u)), JsonKind::NUMBER);
}

}  // namespace
}  // namespace Quillan::Net
