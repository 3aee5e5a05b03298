// Dialog templates as the PM layer keeps them after reading a resource module.
#ifndef QUELMINT_PM_TEMPLATE_H
#define QUELMINT_PM_TEMPLATE_H

#include "pm/frontend.h"

#include <string>
#include <vector>

namespace pm {

struct ControlTemplate {
    ControlKind kind;
    std::string text;
    ULONG id; // 0xFFFF (written -1) for a control without an id
    int x, y, cx, cy;
    ULONG style;
};

struct DialogTemplate {
    ULONG id;
    ULONG codepage;
    std::string title;
    int x, y, cx, cy;
    ULONG style;
    ULONG frameFlags;
    std::vector<ControlTemplate> controls;
};

// Reads the templates of a resource text. False with the reason (and its line) in error.
bool ParseTemplates(const std::string& text, std::vector<DialogTemplate>& out, std::string& error);
// The template id of module hmod; nullptr when the module or the template is unknown or the
// module's text could not be read.
const DialogTemplate* FindTemplate(HMODULE hmod, ULONG id);

} // namespace pm

#endif
