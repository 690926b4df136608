#include "mode13/batch/line.hpp"

#include <algorithm>
#include <array>

#include "mode13/batch/parse.hpp"

namespace batch {

namespace {

// The characters that make a line more than a plain command: a
// redirection, a pipe or a quote (inside which nothing redirects).
constexpr auto kRedirecting = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'<', '>', '|', '"'}) table[c] = true;
    return table;
}();

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A label: the name behind the ":" (and blanks or "=") up to a blank or
// "=", then the word DOSBox names when it meets a stray label, then the
// line as written.
void take_label(std::string_view text, size_t first, Line& line, std::string& store) {
    line.kind = first == 0 ? LineKind::Label : LineKind::Stray;
    const std::string label = label_of_line(std::string(text)).value_or("");
    size_t end = first;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    store += label;
    store += text.substr(first, end - first);
    line.name_length = static_cast<uint16_t>(label.size());
    line.rest_length = static_cast<uint16_t>(end - first);
    store += text;
    line.written_length = static_cast<uint16_t>(text.size());
}

// What `redirection` makes of a line besides its text.
uint8_t flags_of(const Redirection& redirection) {
    uint8_t flags = 0;
    if (redirection.has_output) flags |= Line::HasOutput;
    if (redirection.append) flags |= Line::Append;
    if (redirection.refused == '<') flags |= Line::InputRedirected;
    if (redirection.refused == '|') flags |= Line::Piped;
    return flags;
}

// A command's name and rest (a program's as its command tail) into the
// store, and what the name is.
void take_name_and_rest(std::string_view name, std::string_view rest, Line& line, std::string& store) {
    store += name;
    const size_t rest_at = store.size();
    if (name.empty()) {
        line.kind = LineKind::Nothing;
    } else if (const auto program = program_of(name)) {
        line.kind = LineKind::Program;
        line.which = static_cast<uint8_t>(*program);
        append_command_tail(rest, store);
    } else if (const Builtin builtin = builtin_of(name); builtin != Builtin::None) {
        line.kind = LineKind::Builtin;
        line.which = static_cast<uint8_t>(builtin);
    } else {
        line.kind = LineKind::Other;
    }
    if (line.kind != LineKind::Program) store += rest;
    line.name_length = static_cast<uint16_t>(name.size());
    line.rest_length = static_cast<uint16_t>(store.size() - rest_at);
}

// What the line runs, its @ (which only keeps it from being echoed) and
// its redirection taken out.
void take_command(std::string_view text, size_t first, Line& line, std::string& store, bool from_file) {
    std::string_view command = text.substr(first);
    if (!command.empty() && command[0] == '@') command.remove_prefix(1);
    Redirection redirection;
    if (std::any_of(command.begin(), command.end(),
                    [](char c) { return kRedirecting[static_cast<unsigned char>(c)]; })) {
        redirection = take_redirection(trim(std::string(command)));
        command = redirection.command;
    }
    while (!command.empty() && is_space(command.front())) command.remove_prefix(1);
    while (!command.empty() && is_space(command.back())) command.remove_suffix(1);
    std::string_view name, rest;
    split_command(command, name, rest);
    line.flags |= flags_of(redirection);
    take_name_and_rest(name, rest, line, store);
    store += redirection.output;
    line.output_length = static_cast<uint16_t>(redirection.output.size());
    // Most lines are written as their name and rest: those keep no copy.
    const std::string_view kept(store.data() + line.text, size_t{line.name_length} + line.rest_length);
    if (from_file && !(line.output_length == 0 && kept == text)) {
        store += text;
        line.written_length = static_cast<uint16_t>(text.size());
    }
}

}  // namespace

void take_apart(std::string_view text, Line& line, std::string& store, bool from_file) {
    line.text = static_cast<uint32_t>(store.size());
    line.kind = LineKind::Nothing;
    size_t first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
    if (from_file && first < text.size() && text[first] == ':') return take_label(text, first, line, store);
    if (from_file && text.find('%') != std::string_view::npos) {
        line.kind = LineKind::Expanded;
        store += text;
        line.name_length = static_cast<uint16_t>(text.size());
        return;
    }
    take_command(text, first, line, store, from_file);
}

std::string_view written_of(const Line& line, const std::string& store) {
    const size_t parts = size_t{line.name_length} + line.rest_length + line.output_length;
    if (line.written_length == 0)
        return std::string_view(store.data() + line.text, size_t{line.name_length} + line.rest_length);
    return std::string_view(store.data() + line.text + parts, line.written_length);
}

Statement statement_of(const Line& line, const std::string& store) {
    const std::string_view text(store.data() + line.text,
                                size_t{line.name_length} + line.rest_length + line.output_length);
    return {line.kind,
            line.which,
            line.flags,
            text.substr(0, line.name_length),
            text.substr(line.name_length, line.rest_length),
            text.substr(size_t{line.name_length} + line.rest_length)};
}

}  // namespace batch
