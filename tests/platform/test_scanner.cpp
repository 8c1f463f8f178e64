#include <korvane/Exception.h>
#include <korvane/KoString.h>
#include <korvane/Scanner.h>
#include <korvane/Token.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace korvane;

namespace {

struct Lexeme {
    short type;
    std::string text;
    int line;
    short literal;
    bool operator==(const Lexeme& o) const {
        return type == o.type && text == o.text && line == o.line && literal == o.literal;
    }
};

std::ostream& operator<<(std::ostream& os, const Lexeme& l) {
    return os << "{" << l.type << ", \"" << l.text << "\", line " << l.line << (l.literal ? ", literal" : "") << "}";
}

std::vector<Lexeme> Drain(Scanner& s) {
    std::vector<Lexeme> out;
    while (std::unique_ptr<Token> t = s.TakeToken())
        out.push_back({t->_get_nDataType(), t->_get_strText(), t->_get_nLine(), t->_get_bStringLiteral()});
    return out;
}

std::vector<Lexeme> Lex(const std::string& text) {
    Scanner s;
    s.SetInputText(text);
    return Drain(s);
}

std::string Texts(const std::vector<Lexeme>& v) {
    std::string out;
    for (const Lexeme& l : v) out += (out.empty() ? "" : "|") + l.text;
    return out;
}

using Result = std::pair<short, int>;

// The code and the line of the Exception that `f` throws; code 0 when it throws none.
template <class F>
std::pair<short, int> Failure(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return {e._get_nException(), e._get_nLine()};
    }
    return {0, 0};
}

} // namespace

TEST(Scanner, TokenKindsAndLines) {
    std::vector<Lexeme> got = Lex("Item _x9 Größe\n  42 -7 3.25 -0.5 -.5 .5 1e-09 2E+3 99999999999999999999\n( ; # \"a \"\"b\"\"\"");
    std::vector<Lexeme> want = {
        {64, "Item", 1, 0},   {64, "_x9", 1, 0},     {64, "Größe", 1, 0},
        {8, "42", 2, 0},      {8, "-7", 2, 0},        {32, "3.25", 2, 0},  {32, "-0.5", 2, 0},
        {32, "-.5", 2, 0},    {32, ".5", 2, 0},       {32, "1e-09", 2, 0}, {32, "2E+3", 2, 0},
        {32, "99999999999999999999", 2, 0},
        {1, "(", 3, 0},       {1, ";", 3, 0},         {1, "#", 3, 0},      {64, "a \"b\"", 3, 1},
    };
    EXPECT_EQ(got, want);
}

TEST(Scanner, WhereNumbersEnd) {
    // A minus is part of a number only when a digit (or '.' and a digit) follows at once; a '.'
    // or an exponent only when digits follow.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"- 5", "-|5"},       {"-x", "-|x"},     {"a-5", "a|-5"},   {"5-3", "5|-3"},     {"-.x", "-|.|x"},
        {"5.", "5|."},        {"5.x", "5|.|x"},  {"1.2.3", "1.2|.3"}, {"5east", "5|east"}, {"1e+", "1|e|+"},
        {"3rd", "3|rd"},      {"--5", "-|-5"},
    };
    for (const Case& c : cases) EXPECT_EQ(Texts(Lex(c.in)), c.want) << c.in;
    std::vector<Lexeme> v = Lex("-5 5. -.5");
    EXPECT_EQ(v[0].type, kTokLong);
    EXPECT_EQ(v[1].type, kTokLong);
    EXPECT_EQ(v[2].type, kTokChar);
    EXPECT_EQ(v[3].type, kTokDouble);
}

TEST(Scanner, WordCharacterSettings) {
    // The settings of the model text, simulator map and map text readers.
    {
        Scanner s;
        s.AugmentStringSpec("/:\\|.}-");
        s.AugmentStringStartSpec(".{");
        s.DiminishStringSpec(',');
        s.SetInputText("attributes: a.b-c,d .NET {x} } \\p\\q.dll .5 x-1");
        EXPECT_EQ(Texts(Drain(s)), "attributes:|a.b-c|,|d|.NET|{x}|}|\\|p\\q.dll|.5|x-1");
    }
    {
        Scanner s;
        s.AugmentStringSpec("]:-./");
        s.AugmentStringStartSpec('[');
        s.DiminishStringSpec("0123456789");
        s.SetInputText("Feed1 [a:b]2 \"T:1\" 1");
        std::vector<Lexeme> v = Drain(s);
        EXPECT_EQ(Texts(v), "Feed|1|[a:b]|2|T:1|1");
        EXPECT_EQ(v[1].type, kTokLong);
    }
    {
        Scanner s;
        s.AugmentStringStartSpec("[<");
        s.AugmentStringSpec("]>:/-");
        s.SetInputText("<Name> x<y> [i]:j >");
        EXPECT_EQ(Texts(Drain(s)), "<Name>|x|<y>|[i]:j|>");
    }
}

TEST(Scanner, StringLiteralsCanBeSwitchedOff) {
    Scanner s;
    EXPECT_EQ(s._get_bRecognizeStringLiterals(), 1);
    s._set_bRecognizeStringLiterals(0);
    s.SetInputText("\"a b\"");
    std::vector<Lexeme> v = Drain(s);
    EXPECT_EQ(Texts(v), "\"|a|b|\"");
    EXPECT_EQ(v[0].type, kTokChar);
    // A literal may run over lines; the token has its first line, the next token the right one.
    std::vector<Lexeme> w = Lex("\"one\ntwo\"\nx");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], (Lexeme{64, "one\ntwo", 1, 1}));
    EXPECT_EQ(w[1].line, 3);
    EXPECT_EQ(Lex("\"\"").at(0), (Lexeme{64, "", 1, 1}));
}

TEST(Scanner, Comments) {
    const char* text = "a // one\n/* two\nthree */ b /**/c # d\n/ / x//y";
    {
        Scanner s;  // comments are read as tokens unless ignored
        EXPECT_EQ(s._get_bIgnoreComments(), 0);
        s.SetInputText(text);
        EXPECT_EQ(Texts(Drain(s)).substr(0, 11), "a|/|/|one|/");
    }
    Scanner s;
    s._set_bIgnoreComments(1);
    s.SetInputText(text);
    std::vector<Lexeme> v = Drain(s);
    EXPECT_EQ(Texts(v), "a|b|c|#|d|/|/|x");
    EXPECT_EQ(v[1].line, 3);
    EXPECT_EQ(v[3].line, 3);
    EXPECT_EQ(v[7].line, 4);
    // Only where a token could start: inside a word the slashes belong to the word.
    Scanner w;
    w._set_bIgnoreComments(1);
    w.AugmentStringSpec('/');
    w.SetInputText("a//b /*c*/d");
    EXPECT_EQ(Texts(Drain(w)), "a//b|d");
}

TEST(Scanner, PeekTakeAndTwoAhead) {
    Scanner s;
    s.SetInputText("A B C");
    Token* p = s.PeekTokenPtr();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.PeekTokenPtr(), p);  // peeking again shows the same token
    Token* p2 = s.PeekNextTokenPtr();
    ASSERT_NE(p2, nullptr);
    EXPECT_TRUE(p2->Match("B"));
    EXPECT_EQ(s.PeekAheadPtr(2)->_get_strText(), "C");
    EXPECT_EQ(s.PeekAheadPtr(3), nullptr);
    EXPECT_EQ(s.PeekAheadPtr(Scanner::kMaxLookAhead), nullptr);
    std::unique_ptr<Token> a(s.GetTokenPtr());
    EXPECT_TRUE(a->Match("A"));
    EXPECT_EQ(s.Match("C"), 0);  // no match: nothing taken
    EXPECT_EQ(s.Match("b", 1), 1);
    EXPECT_EQ(s.ConsumePeekedToken(), 1);
    EXPECT_EQ(s.PeekTokenPtr(), nullptr);
    EXPECT_EQ(s.GetTokenPtr(), nullptr);
    EXPECT_EQ(s.GetTokenPtr(), nullptr);  // the end stays the end
    EXPECT_EQ(s.ConsumePeekedToken(), 0);
    EXPECT_EQ(s.Match("A"), 0);
    EXPECT_EQ(s.AtEnd(), 1);
    // A taken token stays valid while further tokens are taken.
    Scanner t;
    t.SetInputText("S D 1.5 Units \"m\"");
    std::unique_ptr<Token> type = t.TakeToken();
    std::unique_ptr<Token> value = t.TakeToken();
    EXPECT_EQ(t.Match("Units"), 0);
    t.ConsumePeekedToken();
    EXPECT_EQ(t.Match("Units"), 1);
    EXPECT_EQ(t.TakeToken()->_get_strText(), "m");
    EXPECT_STREQ(type->FetchStringPointer(), "S");
}

TEST(Scanner, HitLF) {
    Scanner s;
    s.SetInputText("AddFloat\n3 AddFloat 4\nAddFloat\n");
    delete s.GetTokenPtr();
    EXPECT_EQ(s._get_bHitLF(), 0);  // nothing peeked: the first token started the input
    ASSERT_NE(s.PeekTokenPtr(), nullptr);
    EXPECT_EQ(s._get_bHitLF(), 1);
    s.PeekNextTokenPtr();
    EXPECT_EQ(s._get_bHitLF(), 1);  // still about the next token, not the one after
    delete s.GetTokenPtr();
    EXPECT_EQ(s._get_bHitLF(), 0);  // the next token (peeked earlier) is on the same line
    delete s.GetTokenPtr();
    s.PeekTokenPtr();
    EXPECT_EQ(s._get_bHitLF(), 0);
    delete s.GetTokenPtr();
    delete s.GetTokenPtr();  // the last AddFloat
    EXPECT_EQ(s.PeekTokenPtr(), nullptr);
    EXPECT_EQ(s._get_bHitLF(), 1);  // the line ended before the input did
    Scanner t;
    t.SetInputText("AddFloat");
    delete t.GetTokenPtr();
    EXPECT_EQ(t.PeekTokenPtr(), nullptr);
    EXPECT_EQ(t._get_bHitLF(), 0);
}

TEST(Scanner, Catenate2EOL) {
    Scanner s;
    s._set_bIgnoreComments(1);
    s.SetInputText("m ; #   keep \"q\" // all of it\t \r\nnext\nValueName\n  tail  ");
    ASSERT_TRUE(s.Match("m"));
    ASSERT_TRUE(s.Match(';'));
    ASSERT_TRUE(s.Match('#'));
    std::unique_ptr<Token> rest(s.Catenate2EOL());
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->_get_strText(), "keep \"q\" // all of it");
    EXPECT_EQ(rest->_get_nDataType(), kTokString);
    EXPECT_EQ(rest->_get_nLine(), 1);
    EXPECT_EQ(s._get_bHitLF(), 1);
    std::unique_ptr<Token> next = s.TakeToken();
    EXPECT_EQ(next->_get_strText(), "next");
    EXPECT_EQ(next->_get_nLine(), 2);
    EXPECT_EQ(next->_get_bAfterLF(), 1);
    ASSERT_TRUE(s.Match("ValueName"));
    EXPECT_EQ(s.Catenate2EOL(), nullptr);  // nothing left on the line
    std::unique_ptr<Token> last(s.Catenate2EOL());
    ASSERT_NE(last, nullptr);  // the last line has no line end
    EXPECT_EQ(last->_get_strText(), "tail");
    EXPECT_EQ(last->_get_nLine(), 4);
    EXPECT_EQ(s.Catenate2EOL(), nullptr);
    EXPECT_EQ(s.GetTokenPtr(), nullptr);
}

TEST(Scanner, Catenate2EOLTakesBackTheLookAhead) {
    // Peeked tokens on the current line become part of the rest of the line; those on later
    // lines are read again afterwards.
    for (bool stream : {false, true}) {
        std::string text = "# a  \"b c\" d\ne f";
        std::istringstream in(text);
        Scanner s;
        if (stream) s.SetInputStream(&in);
        else s.SetInputText(text);
        ASSERT_TRUE(s.Match('#'));
        s.PeekAheadPtr(3);  // a, "b c", d, e
        std::unique_ptr<Token> rest(s.Catenate2EOL());
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(rest->_get_strText(), "a  \"b c\" d");
        EXPECT_EQ(Drain(s), (std::vector<Lexeme>{{64, "e", 2, 0}, {64, "f", 2, 0}}));
    }
    // A peek that already passed the line end: the rest of the line is empty, the token stays.
    Scanner s;
    s.SetInputText("x   \ny");
    delete s.GetTokenPtr();
    s.PeekTokenPtr();
    EXPECT_EQ(s.Catenate2EOL(), nullptr);
    EXPECT_EQ(Drain(s), (std::vector<Lexeme>{{64, "y", 2, 0}}));
}

TEST(Scanner, Consume2EOL) {
    Scanner s;
    s.SetInputText("BEGIN CASE ----------\nItem \"P\"\nlast");
    ASSERT_TRUE(s.Match("BEGIN"));
    EXPECT_EQ(s.Consume2EOL(), 1);
    EXPECT_TRUE(s.Match("Item"));
    s.PeekAheadPtr(1);
    EXPECT_EQ(s.Consume2EOL(), 1);  // drops the peeked "P", keeps "last"
    EXPECT_EQ(Drain(s), (std::vector<Lexeme>{{64, "last", 3, 0}}));
    EXPECT_EQ(s.Consume2EOL(), 0);
}

TEST(Scanner, ResetRestoresDefaultsAndRereadsText) {
    Scanner s;
    s.AugmentStringSpec('-');
    s._set_bIgnoreComments(1);
    s._set_bRecognizeStringLiterals(0);
    s.SetInputText("a-b \"c\"");
    EXPECT_EQ(Texts(Drain(s)), "a-b|\"|c|\"");
    s.Reset();
    EXPECT_EQ(s._get_bIgnoreComments(), 0);
    EXPECT_EQ(s._get_bRecognizeStringLiterals(), 1);
    EXPECT_EQ(Texts(Drain(s)), "a|-|b|c");
    // A stream goes on from the first character not taken, look-ahead included.
    std::istringstream in("one two\nthree");
    Scanner t(&in);
    delete t.GetTokenPtr();
    t.PeekAheadPtr(1);
    t.Reset();
    EXPECT_EQ(Drain(t), (std::vector<Lexeme>{{64, "two", 1, 0}, {64, "three", 2, 0}}));
    std::istringstream in2("fresh");
    t.Reset(&in2);
    EXPECT_EQ(Drain(t), (std::vector<Lexeme>{{64, "fresh", 1, 0}}));
}

TEST(Scanner, InputSources) {
    KoString ks("k 1");
    Scanner a;
    a.SetInputBuffer(ks);
    EXPECT_EQ(Texts(Drain(a)), "k|1");
    Scanner b("xyz", 2);
    EXPECT_EQ(Texts(Drain(b)), "xy");
    Scanner c;
    c.SetInputBuffer(static_cast<const char*>(nullptr));
    EXPECT_EQ(c.GetTokenPtr(), nullptr);
    Scanner d(static_cast<std::istream*>(nullptr));
    EXPECT_EQ(d.PeekTokenPtr(), nullptr);
    Scanner e;
    EXPECT_EQ(e.GetTokenPtr(), nullptr);
}

namespace {
// Takes every token; after a "#" takes the rest of the line as one entry of type -1. With
// `peek`, every 10th step first peeks three tokens ahead, so rests of lines often have to take
// back look-ahead.
std::vector<Lexeme> ReadWithRestsOfLines(Scanner& s, bool peek) {
    std::vector<Lexeme> out;
    for (int n = 0;; ++n) {
        if (peek && n % 10 == 0) s.PeekAheadPtr(3);
        std::unique_ptr<Token> t = s.TakeToken();
        if (!t) break;
        out.push_back({t->_get_nDataType(), t->_get_strText(), t->_get_nLine(), t->_get_bStringLiteral()});
        if (t->Match('#')) {
            std::unique_ptr<Token> rest(s.Catenate2EOL());
            out.push_back({-1, rest ? rest->_get_strText() : "", rest ? rest->_get_nLine() : 0, 0});
        }
    }
    return out;
}
} // namespace

TEST(Scanner, StreamAndTextGiveTheSameTokensAcrossReadChunks) {
    // Well over the stream read size, with tokens of all kinds lying across chunk boundaries.
    std::string text;
    for (int i = 0; i < 40000; ++i) {
        text += "w" + std::to_string(i) + " -" + std::to_string(i % 97) + ".25 \"q\"\"" + std::to_string(i) + "\"";
        text += (i % 7 == 0) ? " /* c\n */ " : (i % 5 == 0 ? " // x\n" : (i % 3 == 0 ? "\n" : " "));
        if (i % 11 == 0) text += "# rest " + std::to_string(i) + " \"x\" y\n";
    }
    Scanner fromText;
    fromText._set_bIgnoreComments(1);
    fromText.SetInputBuffer(text.data(), text.size());
    std::istringstream in(text);
    Scanner fromStream(&in);
    fromStream._set_bIgnoreComments(1);
    std::vector<Lexeme> a = ReadWithRestsOfLines(fromText, false);
    std::vector<Lexeme> b = ReadWithRestsOfLines(fromStream, true);
    ASSERT_EQ(a.size(), 120000u + 2 * 3637u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[4], (Lexeme{-1, "rest 0 \"x\" y", 2, 0}));
    EXPECT_EQ(a.back().text, "q\"39999");
}

TEST(Scanner, TakingIntoOneTokenGivesWhatNewTokensGive) {
    // Tokens of every kind, some across the stream's read chunks, texts short and long (a long
    // one changes places with the look-ahead's, a short one is copied), taken after peeks of
    // varying depth; the same token object takes them all.
    std::string text;
    for (int i = 0; i < 12000; ++i) {
        text += "w" + std::to_string(i) + " -" + std::to_string(i % 97) + ".25e" + std::to_string(i % 5) + " \"q\"\"" +
                std::string(static_cast<std::size_t>(i % 300), 'x') + "\"" + (i % 4 ? " ( " : "\n") + std::to_string(i) + " ";
    }
    struct Seen {
        Lexeme lexeme;
        short afterLF;
        double real;
        int line;
        short hitLF;
        bool operator==(const Seen& o) const {
            return lexeme == o.lexeme && afterLF == o.afterLF && real == o.real && line == o.line && hitLF == o.hitLF;
        }
    };
    auto seen = [](const Token& t, const Scanner& s) {
        return Seen{{t._get_nDataType(), t._get_strText(), t._get_nLine(), t._get_bStringLiteral()},
                    t._get_bAfterLF(), t.FetchDouble(), s._get_nLine(), s._get_bHitLF()};
    };
    std::vector<Seen> fresh, reused;
    {
        std::istringstream in(text);
        Scanner s(&in);
        for (std::size_t n = 0;; ++n) {
            if (n % 7 == 0) s.PeekAheadPtr(n % 5);
            std::unique_ptr<Token> t = s.TakeToken();
            if (!t) break;
            fresh.push_back(seen(*t, s));
        }
    }
    {
        std::istringstream in(text);
        Scanner s(&in);
        Token tok;
        for (std::size_t n = 0;; ++n) {
            if (n % 7 == 0) s.PeekAheadPtr(n % 5);
            if (!s.TakeTokenInto(tok)) break;
            reused.push_back(seen(tok, s));
        }
        // At the end of input the token is left as it was.
        EXPECT_FALSE(s.TakeTokenInto(tok));
        EXPECT_EQ(tok._get_strText(), "11999");
    }
    ASSERT_EQ(fresh.size(), 12000u * 4 + 9000u);
    ASSERT_EQ(reused.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
        ASSERT_TRUE(fresh[i] == reused[i]) << "token " << i << ": " << fresh[i].lexeme << " and " << reused[i].lexeme;
    EXPECT_EQ(fresh[1].real, -0.25);
    EXPECT_EQ(fresh[5].real, -1.25e1);
}

TEST(Scanner, BadInput) {
    auto scanAll = [](const std::string& text, bool comments = false) {
        return [text, comments]() {
            Scanner s;
            s._set_bIgnoreComments(comments ? 1 : 0);
            s.SetInputText(text);
            while (std::unique_ptr<Token> t = s.TakeToken()) {
            }
        };
    };
    EXPECT_EQ(Failure(scanAll("a\n\"open\nstill open")), (Result{kScanUnterminatedString, 2}));
    EXPECT_EQ(Failure(scanAll("a\n\n/* open\n", true)), (Result{kScanUnterminatedComment, 3}));
    EXPECT_EQ(Failure(scanAll("/* ok */ a /", true)), (Result{0, 0}));
    EXPECT_EQ(Failure(scanAll(std::string("a\nb\0c", 5))), (Result{kScanNulByte, 2}));
    EXPECT_EQ(Failure(scanAll(std::string("\"x\0\"", 4))), (Result{kScanNulByte, 1}));
    EXPECT_EQ(Failure(scanAll(std::string("// \0\n", 5), true)), (Result{kScanNulByte, 1}));
    EXPECT_EQ(Failure([] {
                  Scanner s;
                  s.SetInputText(std::string("# a\0b\n", 6));
                  delete s.GetTokenPtr();
                  delete s.Catenate2EOL();
              }),
              (Result{kScanNulByte, 1}));
    // The message says what and where.
    try {
        scanAll("x \"abc")();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_strToken(), "\"abc");
        EXPECT_NE(std::string(e.what()).find("unterminated string literal (line 1)"), std::string::npos) << e.what();
    }
    // After an error the scanner can be given new input and used again.
    Scanner s;
    s.SetInputText("\"open");
    EXPECT_THROW(s.PeekTokenPtr(), Exception);
    s.SetInputText("fine");
    EXPECT_TRUE(s.Match("fine"));
}

TEST(Scanner, TokenLengthLimit) {
    for (const char* text : {"abcdefghi", "123456789", "\"abcdefghi\"", "x\n\"ab\"\"cdefgh\""}) {
        Scanner s;
        s._set_nMaxTokenLength(8);
        s.SetInputText(text);
        EXPECT_EQ(Failure([&] { Drain(s); }).first, kScanTooLong) << text;
    }
    // The error keeps the token as far as the limit was passed: the limit and one byte.
    for (const char* text : {"abcdefghijklmn", "\"abcdefghijklmn\"", "12345678901234"}) {
        Scanner s;
        s._set_nMaxTokenLength(8);
        s.SetInputText(text);
        try {
            s.PeekTokenPtr();
            ADD_FAILURE() << text;
        } catch (const Exception& e) {
            EXPECT_EQ(e._get_strToken(), text[0] == '"' ? "\"abcdefghi" : std::string(text, 9)) << text;
        }
    }
    Scanner s;
    s._set_nMaxTokenLength(8);
    s.SetInputText("abcdefgh \"12345678\" x 123456789");
    EXPECT_TRUE(s.Match("abcdefgh"));
    EXPECT_TRUE(s.Match("x") == 0);
    EXPECT_EQ(Failure([&] { delete s.Catenate2EOL(); }).first, kScanTooLong);
}

TEST(Scanner, LargeTokenAndLineFromStream) {
    const std::size_t big = 10u << 20;
    std::string text = "head " + std::string(big, 'w') + " \"" + std::string(big, 's') + "\"\n# " +
                       std::string(big, 'c') + "\n/*" + std::string(big, ' ') + "*/ end";
    std::istringstream in(text);
    Scanner s(&in);
    s._set_bIgnoreComments(1);
    EXPECT_TRUE(s.Match("head"));
    std::unique_ptr<Token> word = s.TakeToken();
    EXPECT_EQ(word->_get_strText().size(), big);
    std::unique_ptr<Token> lit = s.TakeToken();
    EXPECT_EQ(lit->_get_strText().size(), big);
    EXPECT_TRUE(s.Match('#'));
    std::unique_ptr<Token> line(s.Catenate2EOL());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->_get_strText().size(), big);
    std::unique_ptr<Token> end = s.TakeToken();
    EXPECT_EQ(end->_get_strText(), "end");
    EXPECT_EQ(end->_get_nLine(), 3);
    // Beyond the limit the scanner refuses cleanly.
    std::istringstream in2(std::string(big, 'w'));
    Scanner t(&in2);
    t._set_nMaxTokenLength(1u << 20);
    EXPECT_EQ(Failure([&] { t.PeekTokenPtr(); }).first, kScanTooLong);
}

TEST(Scanner, RestOfLineAfterLookAheadThatMovedTheStreamWindow) {
    // The peek of "b" reads far past the read size while "a" waits in the look-ahead: the text
    // from "a" on must still be there for the rest of the line.
    std::string gap(150000, ' ');
    std::string text = std::string(100000, ' ') + "# a" + gap + "b\nc";
    std::istringstream in(text);
    Scanner s(&in);
    ASSERT_TRUE(s.Match('#'));
    ASSERT_NE(s.PeekNextTokenPtr(), nullptr);
    std::unique_ptr<Token> rest(s.Catenate2EOL());
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->_get_strText(), "a" + gap + "b");
    EXPECT_EQ(Drain(s), (std::vector<Lexeme>{{64, "c", 2, 0}}));
}

TEST(Scanner, LookAheadPastALongCommentCannotGiveTheRestOfLine) {
    // Look-ahead behind which the stream window has moved on (here a long comment between two
    // peeked tokens) no longer has its raw text: reading the rest of the line fails cleanly
    // instead of giving a wrong text; without such look-ahead it works.
    std::string text = "# a /*" + std::string(300000, '.') + "*/ b\nc";
    std::istringstream in(text);
    Scanner s(&in);
    s._set_bIgnoreComments(1);
    s._set_nMaxTokenLength(16);
    ASSERT_TRUE(s.Match('#'));
    ASSERT_NE(s.PeekNextTokenPtr(), nullptr);
    EXPECT_EQ(Failure([&] { delete s.Catenate2EOL(); }).first, kScanTooLong);
    EXPECT_TRUE(s.Match("a"));
    EXPECT_TRUE(s.Match("b"));
    std::unique_ptr<Token> rest(s.Catenate2EOL());
    EXPECT_EQ(rest, nullptr);
    EXPECT_TRUE(s.Match("c"));
}

namespace {
// A stream buffer whose reads fail after some bytes.
class FailingBuf : public std::streambuf {
public:
    explicit FailingBuf(std::string text) : data(std::move(text)) { setg(data.data(), data.data(), data.data() + data.size()); }

protected:
    int_type underflow() override { throw std::runtime_error("device gone"); }

private:
    std::string data;
};
} // namespace

TEST(Scanner, StreamReadErrorIsReported) {
    FailingBuf buf("alpha beta");
    std::istream in(&buf);
    Scanner s(&in);
    EXPECT_EQ(Failure([&] { s.PeekTokenPtr(); }).first, kScanReadError);
}
