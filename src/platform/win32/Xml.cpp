#include "platform/win32/Xml.h"

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32/WinHandles.h"
#include "platform/win32/WinText.h"

namespace hxz::platform::win32 {

namespace {

using CreateReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
using CreateInputFunction = HRESULT(WINAPI*)(IUnknown*, IMalloc*, LPCWSTR, BOOL, LPCWSTR,
                                             IXmlReaderInput**);

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
    // GetProcAddress hands out a generic function pointer; the declared signature is XmlLite's.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// True when some '<' opens an element. A document without one has no root element; Wine's
// XmlLite stops the process on a document that ends right after its declaration.
bool HasStartTag(const std::string& text) {
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] != '?' && text[at + 1] != '!' &&
            text[at + 1] != '/') {
            return true;
        }
    }
    return false;
}

// The end of the reference that starts at text[at] ('&'), or npos when it is neither one of
// XML's own entity references nor a reference to a character XML allows. Without a document
// type (refused anyway) no other entity exists.
std::size_t EndOfReference(const std::string& text, std::size_t at) {
    const std::size_t end = text.find(';', at);
    if (end == std::string::npos) {
        return std::string::npos;
    }
    const std::string name = text.substr(at + 1, end - at - 1);
    if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos") {
        return end;
    }
    const bool hex = name.size() > 1 && name[0] == '#' && name[1] == 'x';
    const std::size_t first = hex ? 2 : 1;
    if (name.empty() || name[0] != '#' || name.size() <= first || name.size() - first > 8) {
        return std::string::npos;
    }
    std::uint32_t value = 0;
    for (std::size_t i = first; i < name.size(); ++i) {
        const char c = name[i];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::string::npos;
        }
        value = value * (hex ? 16 : 10) + digit;
    }
    const bool allowed =
        value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
        (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
    return allowed ? end : std::string::npos;
}

// What Windows' XmlLite refuses and Wine's lets through, checked here so that both refuse it:
// references to undefined entities or to characters XML does not allow, and a document cut off
// after an element's end, whose open elements Wine's closes at the end of the text. True when
// every reference is sound and as many elements end as start (outside comments, CDATA
// sections and processing instructions); the reader checks the rest.
bool ReferencesAndEndsHold(const std::string& text) {
    int open = 0;
    bool inTag = false;
    bool endTag = false;
    char quote = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (!inTag) {
            const char* skipTo = nullptr;
            if (text.compare(at, 4, "<!--") == 0) {
                skipTo = "-->";
            } else if (text.compare(at, 9, "<![CDATA[") == 0) {
                skipTo = "]]>";
            } else if (text.compare(at, 2, "<?") == 0) {
                skipTo = "?>";
            } else if (text.compare(at, 2, "<!") == 0) {
                skipTo = ">";  // a document type, which the reader refuses
            }
            if (skipTo != nullptr) {
                at = text.find(skipTo, at + 2);
                if (at == std::string::npos) {
                    return true;  // unterminated: the reader refuses the document
                }
            } else if (c == '<') {
                inTag = true;
                endTag = at + 1 < text.size() && text[at + 1] == '/';
                quote = 0;
            } else if (c == '&' && (at = EndOfReference(text, at)) == std::string::npos) {
                return false;
            }
        } else if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else if (c == '&' && (at = EndOfReference(text, at)) == std::string::npos) {
                return false;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            inTag = false;
            if (endTag) {
                --open;
            } else if (text[at - 1] != '/') {
                ++open;
            }
        }
    }
    return open == 0;
}

// Wine's XmlLite refuses a document without a declaration whose first element's name starts
// outside ASCII; with a declaration in front it reads the name. The declaration names no
// encoding (the text is read as UTF-8 in any case) and goes after a byte order mark.
std::string WithDeclaration(const std::string& text) {
    const std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    if (text.compare(start, 5, "<?xml") == 0 && text.size() > start + 5 &&
        (text[start + 5] == ' ' || text[start + 5] == '\t' || text[start + 5] == '\r' ||
         text[start + 5] == '\n')) {
        return text;
    }
    return text.substr(0, start) + "<?xml version=\"1.0\"?>" + text.substr(start);
}

std::string Utf8(const WCHAR* text, UINT length) {
    return Narrow(std::wstring_view(text, length));
}

}  // namespace

// XmlLite has no import library: the two entry points come from the loaded module.
struct Win32XmlParser::Library {
    Library() {
        // Only the system folder is searched, so that no file beside the program stands in.
        module = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module != nullptr) {
            createReader = Lookup<CreateReaderFunction>(module, "CreateXmlReader");
            createInput =
                Lookup<CreateInputFunction>(module, "CreateXmlReaderInputWithEncodingName");
        }
    }
    ~Library() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HMODULE module = nullptr;
    CreateReaderFunction createReader = nullptr;
    CreateInputFunction createInput = nullptr;
};

Win32XmlParser::Win32XmlParser() : library_(std::make_unique<Library>()) {}

Win32XmlParser::~Win32XmlParser() = default;

std::optional<XmlElement> Win32XmlParser::Parse(const std::string& utf8Document) {
    if (library_->createReader == nullptr || library_->createInput == nullptr ||
        !IsWellFormedUtf8(utf8Document) || !HasStartTag(utf8Document) ||
        !ReferencesAndEndsHold(utf8Document)) {
        return std::nullopt;
    }
    const std::string document = WithDeclaration(utf8Document);
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(document.data()),
                                    static_cast<UINT>(document.size())));
    ComPtr<IXmlReaderInput> input;
    ComPtr<IXmlReader> reader;
    // The text is UTF-8 whatever its declaration says (FALSE: not a mere hint).
    if (!stream ||
        FAILED(
            library_->createInput(stream.Get(), nullptr, L"utf-8", FALSE, nullptr, input.Put())) ||
        FAILED(library_->createReader(__uuidof(IXmlReader), reader.PutVoid(), nullptr)) ||
        FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetProperty(XmlReaderProperty_MaxElementDepth, kXmlMaxDepth + 1)) ||
        FAILED(reader->SetInput(input.Get()))) {
        return std::nullopt;
    }

    // Open elements from the root down; a closed one moves into its parent.
    std::vector<XmlElement> open;
    std::optional<XmlElement> root;
    const auto close = [&]() {
        XmlElement done = std::move(open.back());
        open.pop_back();
        if (open.empty()) {
            root = std::move(done);
        } else {
            open.back().children.push_back(std::move(done));
        }
    };
    XmlNodeType type = XmlNodeType_None;
    HRESULT hr = S_OK;
    // Every node takes at least one byte of the text; a reader that keeps answering past that
    // (Wine's does at the end of some cut-off documents) has nothing more to say.
    std::size_t readsLeft = document.size() + 1;
    while ((hr = reader->Read(&type)) == S_OK) {
        if (readsLeft-- == 0) {
            return std::nullopt;
        }
        const WCHAR* value = nullptr;
        UINT length = 0;
        switch (type) {
            case XmlNodeType_Element: {
                if (root || static_cast<int>(open.size()) >= kXmlMaxDepth) {
                    return std::nullopt;  // a second root, or too deep
                }
                const bool empty = reader->IsEmptyElement() != FALSE;
                if (FAILED(reader->GetQualifiedName(&value, &length))) {
                    return std::nullopt;
                }
                open.emplace_back();
                open.back().name = Utf8(value, length);
                if (empty) {
                    close();
                }
                break;
            }
            case XmlNodeType_EndElement:
                if (open.empty()) {
                    return std::nullopt;
                }
                close();
                break;
            case XmlNodeType_Text:
            case XmlNodeType_CDATA:
                if (open.empty() || FAILED(reader->GetValue(&value, &length))) {
                    return std::nullopt;  // text outside the root
                }
                open.back().text += Utf8(value, length);
                break;
            case XmlNodeType_DocumentType:
                return std::nullopt;
            default:
                break;
        }
    }
    if (hr != S_FALSE || !open.empty()) {
        return std::nullopt;
    }
    return root;
}

}  // namespace hxz::platform::win32

namespace hxz::platform {

std::unique_ptr<XmlParser> CreateSystemXmlParser() {
    return std::make_unique<win32::Win32XmlParser>();
}

}  // namespace hxz::platform
