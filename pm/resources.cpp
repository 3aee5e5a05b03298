// Resource modules of the PM layer: dialog templates read from a plain text resource format, the
// built-in module (the driver's own resources, bound in at build time) and modules read at run time.
#include "pm/template.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace pm {
namespace {

// Turns resource text into dialog templates and keeps them by module handle. Tokenize cuts the
// text into tokens closed by an End token, Parser walks them once looking one token ahead, and
// ParseTemplates joins the two so that a caller gets the templates of the whole text or none.
// FindTemplate parses the built-in text on the first lookup under NULLHANDLE, while
// LoadResourceText, which LoadResourceFile feeds, registers a module only after its text has
// parsed. Registered modules are neither removed nor changed, so the pointers FindTemplate returns
// stay valid until the program ends.
const char kBuiltInResources[] =
#include "pm_resources.inc"
    ;

struct Symbol {
    const char* name;
    ULONG value;
};

// The names that Value can resolve. A name missing here fails the whole text with "unknown name",
// so a new style or id needs an entry before a resource can use it.
const Symbol kSymbols[] = {
    {"WS_VISIBLE", WS_VISIBLE},
    {"WS_DISABLED", WS_DISABLED},
    {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
    {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
    {"WS_SAVEBITS", WS_SAVEBITS},
    {"WS_GROUP", WS_GROUP},
    {"WS_TABSTOP", WS_TABSTOP},
    {"FCF_TITLEBAR", FCF_TITLEBAR},
    {"FCF_SYSMENU", FCF_SYSMENU},
    {"FCF_DLGBORDER", FCF_DLGBORDER},
    {"SS_TEXT", SS_TEXT},
    {"DT_LEFT", DT_LEFT},
    {"DT_TOP", DT_TOP},
    {"ES_AUTOSCROLL", ES_AUTOSCROLL},
    {"ES_MARGIN", ES_MARGIN},
    {"ES_UNREADABLE", ES_UNREADABLE},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON},
    {"BS_DEFAULT", BS_DEFAULT},
    {"DID_OK", DID_OK},
    {"DID_CANCEL", DID_CANCEL},
};

enum class Tok { End, Word, Number, String, Comma, Bar };

struct Token {
    Tok kind;
    std::string text;
    // Set for Number tokens only; the other kinds carry 0.
    long number = 0;
    // Where the token stands, for the messages Fail builds.
    int line;
};

// Splits a resource text into tokens; "//" starts a comment that runs to the end of the line.
bool Tokenize(const std::string& s, std::vector<Token>& out, std::string& error) {
    int line = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            // Stops on the newline, not past it, so that the newline branch still counts the line.
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == ',') {
            out.push_back({Tok::Comma, ",", 0, line});
            ++i;
        } else if (c == '|') {
            out.push_back({Tok::Bar, "|", 0, line});
            ++i;
        } else if (c == '"') {
            std::string text;
            ++i;
            // A text may not run over a line end, so a missing quote is reported on its own line.
            while (i < s.size() && s[i] != '"' && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
                text += s[i++];
            }
            if (i >= s.size() || s[i] != '"') {
                error = "line " + std::to_string(line) + ": unterminated text";
                return false;
            }
            ++i;
            out.push_back({Tok::String, text, 0, line});
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            char* end = nullptr;
            // Base 0 lets the prefix choose the base: 0x1F is 31, 31 is 31 and 010 is octal 8.
            long value = std::strtol(s.c_str() + i, &end, 0);
            std::size_t used = static_cast<std::size_t>(end - (s.c_str() + i));
            if (used == 0 || (used == 1 && c == '-')) {
                error = "line " + std::to_string(line) + ": bad number";
                return false;
            }
            out.push_back({Tok::Number, s.substr(i, used), value, line});
            i += used;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t start = i;
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
                ++i;
            out.push_back({Tok::Word, s.substr(start, i - start), 0, line});
        } else {
            error = "line " + std::to_string(line) + ": unexpected character '" + std::string(1, c) + "'";
            return false;
        }
    }
    // Parser relies on this last token: Peek has no bounds check, and parsing stops here because
    // no method steps over End.
    out.push_back({Tok::End, "end of text", 0, line});
    return true;
}

// Recursive descent over the tokens, in which each method consumes what it accepts and returns
// false through Fail at the first mismatch. It keeps references to the tokens and the error
// string, so both must outlive it.
class Parser {
  public:
    Parser(const std::vector<Token>& tokens, std::string& error) : t_(tokens), error_(error) {}

    bool Parse(std::vector<DialogTemplate>& out) {
        // In force until a CODEPAGE statement replaces it; each template takes the value current
        // at its DLGTEMPLATE.
        ULONG codepage = 850;
        while (Peek().kind != Tok::End) {
            if (IsWord("CODEPAGE")) {
                ++pos_;
                long cp = 0;
                if (!Number(cp)) return false;
                codepage = static_cast<ULONG>(cp);
            } else if (IsWord("DLGTEMPLATE")) {
                ++pos_;
                DialogTemplate dlg{};
                dlg.codepage = codepage;
                long id = 0;
                if (!Number(id)) return false;
                // Words between the id and BEGIN are accepted and dropped. Anything but a word
                // ends the loop and then fails in Expect.
                while (Peek().kind == Tok::Word && !IsWord("BEGIN"))
                    ++pos_; // load options
                // There are two nested BEGIN/END pairs: this one around the template and the one
                // Dialog consumes around its controls.
                if (!Expect("BEGIN") || !Dialog(dlg) || !Expect("END")) return false;
                dlg.id = static_cast<ULONG>(id);
                // FindTemplate returns the first match, so a second template with the same id
                // could not be reached.
                for (const auto& other : out)
                    if (other.id == dlg.id) return Fail("template " + std::to_string(id) + " given twice");
                out.push_back(dlg);
            } else {
                return Fail("expected CODEPAGE or DLGTEMPLATE");
            }
        }
        return true;
    }

  private:
    const Token& Peek() const { return t_[pos_]; }
    bool IsWord(const char* w) const { return Peek().kind == Tok::Word && Peek().text == w; }
    bool Fail(const std::string& what) {
        error_ = "line " + std::to_string(Peek().line) + ": " + what + " (at " + Peek().text + ")";
        return false;
    }
    bool Expect(const char* w) {
        if (!IsWord(w)) return Fail(std::string("expected ") + w);
        ++pos_;
        return true;
    }
    bool Comma() {
        if (Peek().kind != Tok::Comma) return Fail("expected ','");
        ++pos_;
        return true;
    }
    bool Number(long& value) {
        if (Peek().kind != Tok::Number) return Fail("expected a number");
        value = t_[pos_++].number;
        return true;
    }
    bool Text(std::string& text) {
        if (Peek().kind != Tok::String) return Fail("expected a text in quotes");
        text = t_[pos_++].text;
        return true;
    }
    // A number or a symbol, or several joined with '|'.
    bool Value(ULONG& value) {
        value = 0;
        for (;;) {
            if (Peek().kind == Tok::Number) {
                // The mask keeps 32 bits, so -1 becomes 0xFFFFFFFF even where ULONG is wider.
                // Parts are combined with OR: 0x10 | 3 gives 0x13.
                value |= static_cast<ULONG>(Peek().number) & 0xFFFFFFFFUL;
            } else if (Peek().kind == Tok::Word) {
                bool known = false;
                for (const auto& s : kSymbols)
                    if (Peek().text == s.name) {
                        value |= s.value;
                        known = true;
                    }
                if (!known) return Fail("unknown name");
            } else {
                return Fail("expected a number or a name");
            }
            ++pos_;
            if (Peek().kind != Tok::Bar) return true;
            ++pos_;
        }
    }
    // Reads four numbers, each with a comma before it, so the caller must leave the first comma
    // unread. The outputs are written only once all four lie in 0 to 32767.
    bool Box(int& x, int& y, int& cx, int& cy) {
        long v[4];
        for (int i = 0; i < 4; ++i) {
            if (!Comma() || !Number(v[i])) return false;
            if (v[i] < 0 || v[i] > 32767) return Fail("position out of range");
        }
        x = static_cast<int>(v[0]);
        y = static_cast<int>(v[1]);
        cx = static_cast<int>(v[2]);
        cy = static_cast<int>(v[3]);
        return true;
    }
    bool Dialog(DialogTemplate& dlg) {
        if (!Expect("DIALOG") || !Text(dlg.title) || !Comma()) return false;
        ULONG id;
        if (!Value(id) || !Box(dlg.x, dlg.y, dlg.cx, dlg.cy)) return false;
        // Style and frame flags are optional but positional: the first extra value is the style,
        // so frame flags can only follow a style. Left out, both stay 0 from the caller's
        // initialisation.
        if (Peek().kind == Tok::Comma) {
            ++pos_;
            if (!Value(dlg.style)) return false;
        }
        if (Peek().kind == Tok::Comma) {
            ++pos_;
            if (!Value(dlg.frameFlags)) return false;
        }
        if (!Expect("BEGIN")) return false;
        while (IsWord("CONTROL")) {
            ++pos_;
            ControlTemplate c{};
            if (!Text(c.text) || !Comma() || !Value(c.id) || !Box(c.x, c.y, c.cx, c.cy) || !Comma())
                return false;
            // Ids are compared in 16 bits: -1 arrives as 0xFFFFFFFF and becomes 0xFFFF, and
            // 0x10001 would clash with 1.
            c.id &= 0xFFFF;
            if (IsWord("WC_STATIC"))
                c.kind = ControlKind::Static;
            else if (IsWord("WC_ENTRYFIELD"))
                c.kind = ControlKind::Entry;
            else if (IsWord("WC_BUTTON"))
                c.kind = ControlKind::Button;
            else
                return Fail("expected WC_STATIC, WC_ENTRYFIELD or WC_BUTTON");
            ++pos_;
            if (!Comma() || !Value(c.style)) return false;
            // 0xFFFF marks a control without an id, so several may share it. Other ids must be
            // unique within the dialog because controls are looked up by id.
            if (c.id != 0xFFFF)
                for (const auto& other : dlg.controls)
                    if (other.id == c.id) return Fail("control id " + std::to_string(c.id) + " given twice");
            dlg.controls.push_back(c);
        }
        return Expect("END");
    }

    const std::vector<Token>& t_;
    std::string& error_;
    std::size_t pos_ = 0;
};

struct Module {
    // Tells a module not yet tried from one whose text failed, so a bad built-in text is parsed
    // once and not at every lookup.
    bool read = false;
    bool ok = false;
    std::vector<DialogTemplate> templates;
};

// The map is made on first call, so it exists even when another file's static initialisation gets
// here first. Map entries do not move when others are added.
std::map<HMODULE, Module>& Modules() {
    static std::map<HMODULE, Module> modules;
    return modules;
}

// Handles count up from 1, apart from NULLHANDLE, the key of the built-in module.
HMODULE nextModule = 1;

} // namespace

bool ParseTemplates(const std::string& text, std::vector<DialogTemplate>& out, std::string& error) {
    std::vector<Token> tokens;
    out.clear();
    if (!Tokenize(text, tokens, error)) return false;
    Parser parser(tokens, error);
    if (parser.Parse(out)) return true;
    // Drops the templates read before the error, so a failed text leaves nothing half loaded.
    out.clear();
    return false;
}

const DialogTemplate* FindTemplate(HMODULE hmod, ULONG id) {
    auto& modules = Modules();
    if (hmod == NULLHANDLE && !modules[NULLHANDLE].read) {
        Module& builtIn = modules[NULLHANDLE];
        std::string error;
        builtIn.read = true;
        builtIn.ok = ParseTemplates(kBuiltInResources, builtIn.templates, error);
    }
    // Uses find and not [], which would add an empty module for every unknown handle.
    auto it = modules.find(hmod);
    if (it == modules.end() || !it->second.ok) return nullptr;
    for (const auto& dlg : it->second.templates)
        if (dlg.id == id) return &dlg;
    return nullptr;
}

int LoadResourceText(const std::string& text, HMODULE* phmod, std::string* error) {
    std::string reason;
    Module module;
    module.read = true;
    module.ok = ParseTemplates(text, module.templates, reason);
    if (!module.ok) {
        if (error) *error = reason;
        return -1;
    }
    // Taken only after a successful parse, so a failed text uses up no handle.
    HMODULE hmod = nextModule++;
    Modules()[hmod] = std::move(module);
    if (phmod) *phmod = hmod;
    return 0;
}

int LoadResourceFile(const char* path, HMODULE* phmod, std::string* error) {
    // A null path becomes an empty name, which fails to open and is reported as "(no file)".
    // Carriage returns kept by binary mode are skipped as white space in Tokenize.
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in) {
        if (error) *error = std::string("cannot read ") + (path ? path : "(no file)");
        return -1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file parses as a module with no templates, which counts as success.
    return LoadResourceText(text.str(), phmod, error);
}

} // namespace pm
