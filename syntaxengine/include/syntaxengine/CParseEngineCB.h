#pragma once
// How messages and events leave the syntax engine. The defaults write messages to standard
// output and ignore events.

#include <string>

namespace kel::syntaxengine {

class ParseNode;

enum NotifyEvent : int {
    ScalarAssigned = 0,
    ArrayAssigned = 1,
    FieldRead = 2,  // by a built-in reader
    ElementStarting = 3,
    ElementFinished = 4,
};

class CParseEngineCB {
public:
    virtual ~CParseEngineCB() = default;

    // Whether a sized element's body is parsed; by default only elements of type "unknown".
    virtual bool parseSizedElement(ParseNode& node);
    virtual void notify(ParseNode& node, int event);
    virtual void info(const std::string& text);
    virtual void warning(const std::string& text);
    virtual void error(const std::string& text);
    virtual void diagnostics(const std::string& text);
    virtual void progress(int percent);
};

}  // namespace kel::syntaxengine
