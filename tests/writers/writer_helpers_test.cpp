// The writers' small helpers: base64, HTML code pages, address lists and
// file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "store/messaging/item_record.h"
#include "mime/content_coder.h"
#include "writers/address_list.h"
#include "writers/address_sources.h"
#include "writers/attachment_media_type.h"
#include "writers/base64_text.h"
#include "writers/code_page_text.h"
#include "writers/html_charset.h"
#include "writers/message_ids.h"
#include "writers/save_service.h"
#include "writers/transport_sender.h"

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(Base64Text, Rfc4648VectorsInOneLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(Base64EncodeAlloc(Bytes(in)), out) << in;
    const std::string longText = Base64EncodeAlloc(std::vector<std::uint8_t>(300, 0xFF));
    EXPECT_EQ(longText.size(), 400u);
    EXPECT_EQ(longText.find_first_of("\r\n"), std::string::npos);
}

// Data handed over in pieces of any size gives the text the MIME coder makes
// of the whole: lines of 76 characters, CR LF after each and after the last.
TEST(Base64Text, LinesStreamedInPiecesAreTheCodersLinesOfTheWhole) {
    constexpr std::size_t kRun = 57 * 1024;  // the stream's unit of whole lines
    const std::size_t sizes[] = {0, 1, 56, 57, 58, 114, kRun - 1, kRun, kRun + 1, 3 * kRun + 5};
    const std::size_t pieces[] = {1, 7, 8192, 4 * kRun};
    for (const std::size_t size : sizes) {
        std::vector<std::uint8_t> data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        mime::Base64Coder coder;
        coder.SetInput(reinterpret_cast<const char*>(data.data()), data.size(), mime::CoderDirection::Encode);
        std::string whole(static_cast<std::size_t>(coder.GetOutputLength()), '\0');
        whole.resize(static_cast<std::size_t>(coder.GetOutput(whole.data(), whole.size())));
        for (const std::size_t piece : pieces) {
            if (size > 100000 && piece < 8) continue;
            std::string text;
            Base64LineStream stream([&](std::string_view t) {
                text += t;
                return true;
            });
            for (std::size_t at = 0; at < size; at += piece)
                ASSERT_TRUE(stream.Put(std::span(data).subspan(at, std::min(piece, size - at))));
            ASSERT_TRUE(stream.Finish());
            EXPECT_EQ(text, whole) << size << " bytes in pieces of " << piece;
        }
    }
    // A failing output ends the stream.
    Base64LineStream failing([](std::string_view) { return false; });
    EXPECT_FALSE(failing.Put(std::vector<std::uint8_t>(kRun, 1)));
    EXPECT_FALSE(failing.Finish());
}

TEST(HtmlToUtf8, CodePagesMarksAndFallbacks) {
    platform::SetAnsiCodePage(1252);
    struct Case {
        std::int32_t codePage;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {0, "caf\xE9", "caf\xC3\xA9"},                       // 0: the ANSI code page
        {12345, "caf\xE9", "caf\xC3\xA9"},                   // unknown: the ANSI code page too
        {1251, "\xE0", "\xD0\xB0"},                          // as the item says
        {65001, "\xEF\xBB\xBF<p>caf\xC3\xA9</p>", "<p>caf\xC3\xA9</p>"},  // the mark is not kept
        {1252, "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},  // a UTF-8 mark decides over the code page
        {1252, std::string("\xFF\xFEh\0i\0", 6), "hi"},      // UTF-16 with its mark
        {1252, std::string("ab\0cd", 5), "ab"},              // the text ends at its NUL
    };
    for (const Case& c : cases) {
        const auto bytes = Bytes(c.bytes);
        EXPECT_EQ(HtmlToUtf8(c.codePage, bytes).value_or("(none)"), c.utf8) << c.codePage << " " << c.bytes;
    }
}

TEST(AddressList, NamesQuotedOrEncodedAddressesNever) {
    const std::pair<MailAddress, std::string> cases[] = {
        {{"Alice Sender", "alice@example.com"}, "Alice Sender <alice@example.com>"},
        {{"Mueller, Juergen", "j@example.com"}, "\"Mueller, Juergen\" <j@example.com>"},
        {{"a.b", "a@b.c"}, "\"a.b\" <a@b.c>"},
        {{"say \"hi\" \\o/", "a@b.c"}, "\"say \\\"hi\\\" \\\\o/\" <a@b.c>"},
        {{"Eve\r\nBcc: x@y", "eve@example.com"}, "\"Eve  Bcc: x@y\" <eve@example.com>"},
        {{"", "alice@example.com"}, "<alice@example.com>"},
        {{"  Bob  ", ""}, "Bob :;"},
        {{"Bob", ".bob@example.com"}, "Bob :;"},      // no address with a leading dot
        {{"Bob", "bob@example.com>x"}, "Bob :;"},     // nor one that would break out of its brackets
        {{"", "/O=ORG/CN=BOB"}, "/O=ORG/CN=BOB :;"},  // nothing else names the recipient
        {{"", ""}, ""},
        {{"J\xC3\xBCrgen", "j\xC3\xBC@example.com"}, "=?UTF-8?Q?J=C3=BCrgen?= :;"},  // an 8-bit address cannot stand
        // A local part past the 64 octets a server must relay is still the address.
        {{"Long", std::string(70, 'l') + "@example.com"}, "Long <" + std::string(70, 'l') + "@example.com>"},
        {{"Longer", std::string(300, 'l') + "@example.com"}, "Longer <" + std::string(300, 'l') + "@example.com>"},
        // Only one that could not stand on a header line of its own is not one.
        {{"Huge", std::string(kMaxAddressLength, 'l') + "@x.y"}, "Huge :;"},
    };
    for (const auto& [entry, text] : cases)
        EXPECT_EQ(AddressListText({entry}), std::string(text)) << entry.name << " / " << entry.address;

    EXPECT_EQ(AddressListText({{"A", "a@x.y"}, {"", ""}, {"B", ""}}), "A <a@x.y>, B :;");
    // Encoded words for non-ASCII names and for text that reads like a word.
    for (const char* name : {"J\xC3\xBCrgen M\xC3\xBCller, Dr.", "=?utf-8?q?x?="}) {
        const std::string phrase = PhraseText(name);
        EXPECT_EQ(phrase.rfind("=?UTF-8?", 0), 0u) << phrase;
        EXPECT_EQ(phrase.find_first_of(",\"\r\n"), std::string::npos) << phrase;
    }
}

TEST(AddressList, AddressesThatAreNoDotAtomStandQuoted) {
    const std::pair<MailAddress, std::string> cases[] = {
        // A Notes name: its local part quoted, the name as it stands.
        {{"First Last/Unit/Org", "First Last/Unit/Org@Org"}, "First Last/Unit/Org <\"First Last/Unit/Org\"@Org>"},
        // Quoted in the store already: kept as it is.
        {{"Undisclosed", "\"Undisclosed\"@host"}, "Undisclosed <\"Undisclosed\"@host>"},
        {{"", " \"a \\\" b\"@host "}, "<\"a \\\" b\"@host>"},
        // Quotes and backslashes inside are escaped; the last "@" divides.
        {{"", "say \"hi\"\\x@host"}, "<\"say \\\"hi\\\"\\\\x\"@host>"},
        {{"", "a@b@gateway.example"}, "<\"a@b\"@gateway.example>"},
        {{"", "john..doe@example.com"}, "<\"john..doe\"@example.com>"},
        // What cannot be an address at all stays a name.
        {{"X", "First Last@host name"}, "X :;"},          // the domain is no dot-atom
        {{"X", "a\tb@host"}, "X :;"},                     // a control byte
        {{"X", "\"Undisclosed\"@"}, "X :;"},             // no domain
        {{"X", "@host"}, "X :;"},                          // no local part
        {{"X", ".a b@host"}, "X :;"},                      // a leading dot
        {{"X", std::string(kMaxAddressLength - 6, 'l') + " @x.y"}, "X :;"},  // too long once quoted
    };
    for (const auto& [entry, text] : cases)
        EXPECT_EQ(AddressListText({entry}), std::string(text)) << entry.name << " / " << entry.address;
}

TEST(TransportSender, FirstMailboxOfTheFirstFromField) {
    const std::pair<const char*, const char*> cases[] = {
        {"From: Carol <carol@example.com>\r\n", "carol@example.com"},
        {"Microsoft Mail Internet Headers Version 2.0\r\nReceived: x\r\nFrom: carol@example.com\r\n",
         "carol@example.com"},
        // Case, blanks before the colon, folding, comments, quoted names.
        {"Received: x\r\nfrom  : \"Sender, Carol <x>\" (a (nested) comment)\r\n\t<carol@example.com>\r\n",
         "carol@example.com"},
        {"From: carol@example.com (Carol, \"C\"), dave@example.com\n", "carol@example.com"},
        {"From: =?utf-8?q?Sender=2C_Carol?= <carol@example.com>\r\n", "carol@example.com"},
        {"From: \"First Last/Unit/Org\"@Org\r\n", "\"First Last/Unit/Org\"@Org"},
        {"From: Team: carol@example.com, dave@example.com;\r\n", "carol@example.com"},
        // Only a From field of the header block counts.
        {"Resent-From: x@example.com\r\nX-From: y@example.com\r\n", ""},
        {"Subject: s\r\n\r\nFrom: body@example.com\r\n", ""},
        {"From: <carol@example.com\r\n", "carol@example.com"},  // an unclosed bracket
        {"From:\r\n", ""},
        {"", ""},
    };
    for (const auto& [headers, address] : cases)
        EXPECT_EQ(TransportSenderAddress(headers), address) << headers;
}

// Ids as stores hold them: kept exactly with their brackets when they are
// msg-ids; anything a reader would refuse (or read as another id) left out,
// never mended; no line break or blank of the stored value survives.
TEST(MessageIds, MsgIdsKeptAsStoredOthersLeftOut) {
    struct Case {
        const char* stored;
        const char* list;   // MsgIdListText(stored, false)
        const char* first;  // MsgIdListText(stored, true)
    };
    const Case cases[] = {
        {"<CAF=x+y_1@mail.gmail.com>", "<CAF=x+y_1@mail.gmail.com>", "<CAF=x+y_1@mail.gmail.com>"},
        {"  <a.b@c.d>\r\n", "<a.b@c.d>", "<a.b@c.d>"},
        {"<a@[192.0.2.1]>", "<a@[192.0.2.1]>", "<a@[192.0.2.1]>"},
        // References as mail carries them: blanks, folds, no blank at all.
        {"<1@x.org> <2@x.org>\r\n\t<3@x.org>", "<1@x.org> <2@x.org> <3@x.org>", "<1@x.org>"},
        {"<1@x.org><2@x.org>", "<1@x.org> <2@x.org>", "<1@x.org>"},
        // Not msg-ids: no brackets, no "@", blanks or specials inside, a
        // header line hidden in the value, an empty id, 8-bit text.
        {"1@x.org", "", ""},
        {"<no-at-sign>", "", ""},
        {"<a b@x.org>", "", ""},
        {"<a@x.org>\r\nBcc: eve@example.com", "<a@x.org>", "<a@x.org>"},
        {"<a..b@x.org> <\"q\"@x.org> <a@x..org> <>", "", ""},
        {"<caf\xC3\xA9@x.org> <ok@x.org>", "<ok@x.org>", "<ok@x.org>"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MsgIdListText(c.stored, false), c.list) << c.stored;
        EXPECT_EQ(MsgIdListText(c.stored, true), c.first) << c.stored;
    }
    EXPECT_TRUE(IsMsgId("<" + std::string(kMaxMessageIdLength - 10, 'a') + "@x.org>"));
    EXPECT_FALSE(IsMsgId("<" + std::string(kMaxMessageIdLength, 'a') + "@x.org>"));
}

// The other places a store keeps an address: a one-off entry id, a search
// key, a name that is an address; each only when it gives an SMTP address.
TEST(AddressSources, OneOffIdsSearchKeysAndNames) {
    // A one-off entry id: flags, the one-off provider's UID, version 0, the
    // Unicode flag (0x8000), then name, type and address, each ending in 0.
    auto oneOff = [](std::u16string name, std::u16string type, std::u16string address) {
        std::vector<std::uint8_t> b = {0, 0, 0, 0, 0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                       0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02, 0, 0, 0x00, 0x80};
        for (const std::u16string& s : {name, type, address}) {
            for (const char16_t c : s) b.insert(b.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
            b.insert(b.end(), {0, 0});
        }
        return b;
    };
    EXPECT_EQ(OneOffSmtpAddress(oneOff(u"nobody@example.org", u"SMTP", u"nobody@example.org")), "nobody@example.org");
    EXPECT_EQ(OneOffSmtpAddress(oneOff(u"Bob", u"smtp", u" bob@example.com ")), "bob@example.com");
    EXPECT_EQ(OneOffSmtpAddress(oneOff(u"Bob", u"EX", u"/O=ORG/CN=BOB")), "");
    EXPECT_EQ(OneOffSmtpAddress(oneOff(u"Bob", u"SMTP", u"not an address")), "");
    EXPECT_EQ(OneOffSmtpAddress(std::vector<std::uint8_t>(10, 0)), "");

    auto key = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    EXPECT_EQ(SearchKeySmtpAddress(key(std::string_view("SMTP:BOB@EXAMPLE.COM\0", 21))), "BOB@EXAMPLE.COM");
    EXPECT_EQ(SearchKeySmtpAddress(key("smtp:bob@example.com")), "bob@example.com");
    EXPECT_EQ(SearchKeySmtpAddress(key("EX:/O=ORG/CN=BOB")), "");
    EXPECT_EQ(SearchKeySmtpAddress(key("SMTP:")), "");
    EXPECT_EQ(SearchKeySmtpAddress(key("bob@example.com")), "");

    EXPECT_EQ(NameAsAddress("nobody@example.org"), "nobody@example.org");
    EXPECT_EQ(NameAsAddress(" 'nobody@example.org' "), "nobody@example.org");
    EXPECT_EQ(NameAsAddress("<nobody@example.org>"), "nobody@example.org");
    EXPECT_EQ(NameAsAddress("Bob Receiver"), "");
    EXPECT_EQ(NameAsAddress("Bob <bob@example.com>"), "");
}

TEST(ItemFileStem, SubjectsBecomeOneSafeName) {
    auto stem = [](const std::u16string& subject, bool asTopic = false) {
        ItemRecord item;
        item.pEnvelope = std::make_unique<EnvelopeRecord>();
        std::vector<std::uint8_t> bytes;
        for (char16_t c : subject) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
        if (asTopic) {
            item.pEnvelope->PidTagConversationTopic = bytes;
        } else {
            item.pEnvelope->PidTagSubject = std::make_unique<SubjectRecord>();
            item.pEnvelope->PidTagSubject->text = bytes;
        }
        return ItemFileStem(item);
    };
    EXPECT_EQ(stem(u"Re: plans"), "Re: plans");
    EXPECT_EQ(stem(u"../../x"), "_.._x");
    EXPECT_EQ(stem(u"a/b\\c"), "a_b_c");
    EXPECT_EQ(stem(u"Injected\r\nBcc: x@y"), "Injected  Bcc: x@y");
    EXPECT_EQ(stem(u" .hidden "), "hidden");
    EXPECT_EQ(stem(u""), "Untitled");
    EXPECT_EQ(stem(u"Topic", true), "Topic");
    EXPECT_EQ(stem(std::u16string(300, u'\u00e4')).size(), 200u);
    EXPECT_EQ(ItemFileStem(ItemRecord{}), "Untitled");
}

TEST(DeclareUtf8Charset, MetaDeclarationsSayUtf8) {
    const std::pair<const char*, const char*> cases[] = {
        {"<head><meta charset=windows-1252></head>", "<head><meta charset=utf-8></head>"},
        {"<META CHARSET=\"iso-8859-1\">x", "<META CHARSET=\"utf-8\">x"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"},
        {"<meta http-equiv=Content-Type content='text/html;charset = koi8-r'><meta charset=\"gb2312\">",
         "<meta http-equiv=Content-Type content='text/html;charset = utf-8'><meta charset=\"utf-8\">"},
        // Text outside a meta tag, and meta tags without a charset, stay.
        {"<p>charset=windows-1252</p><meta name=x content=y>", "<p>charset=windows-1252</p><meta name=x content=y>"},
        {"<meta charset=windows-1252", "<meta charset=windows-1252"},  // a tag without its end
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DeclareUtf8Charset(in), out) << in;
}

TEST(AttachmentMediaType, StoredTypeElseExtensionElseOctetStream) {
    struct Case {
        std::u16string mimeTag;
        std::u16string name;
        const char* type;
    };
    const Case cases[] = {
        {u"image/png", u"a.bin", "image/png"},                    // the stored type decides
        {u" Image/PNG ", u"", "image/png"},                       // in lower case, blanks gone
        {u"application/vnd.ms-excel", u"x.xls", "application/vnd.ms-excel"},
        {u"", u"photo.JPG", "image/jpeg"},                        // no stored type: the extension
        {u"application/octet-stream", u"a.docx",                  // nor one that says nothing
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {u"application/octet-stream", u"a.bin", "application/octet-stream"},
        {u"image", u"report.pdf", "application/pdf"},             // not a media type
        {u"text/plain; charset=x", u"n.txt", "text/plain"},       // parameters do not belong there
        {u"image/pég", u"a.gif", "image/gif"},               // nor 8-bit characters
        {u"message/rfc822", u"mail.eml", "application/octet-stream"},  // nor MIME structure
        {u"multipart/mixed", u"x", "application/octet-stream"},
        {u"", u"archive.tar.unknown", "application/octet-stream"},
        {u"", u"noextension", "application/octet-stream"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachmentMediaType(c.mimeTag, c.name), c.type) << platform::Utf16ToUtf8(c.mimeTag);

    // The parts of a report keep their types where the data allows.
    const std::pair<std::u16string, const char*> reports[] = {
        {u"message/delivery-status", "message/delivery-status"},
        {u" Message/Disposition-Notification ", "message/disposition-notification"},
        {u"message/global-delivery-status", "message/global-delivery-status"},
        {u"message/rfc822", ""},
        {u"message/delivery-status; x=y", ""},
        {u"text/plain", ""},
    };
    for (const auto& [tag, type] : reports) EXPECT_EQ(ReportMediaType(tag), type) << platform::Utf16ToUtf8(tag);
}
