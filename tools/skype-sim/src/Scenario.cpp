#include "Scenario.h"

#include <map>

#include "Pcm.h"
#include "SimText.h"

namespace sim {

namespace {

// Load-time variables: {name} in any later line is replaced with the value last set.
bool ExpandVariables(std::string_view line, const std::map<std::string, std::string>& vars,
                     std::string& out, std::string& error) {
  out.clear();
  size_t i = 0;
  // Copies character by character; a '{' with no later '}' is copied as it stands. Example with
  // foo set to 7: "x {foo} {1} {" becomes "x 7 {1} {".
  while (i < line.size()) {
    if (line[i] == '{') {
      const size_t close = line.find('}', i);
      if (close != std::string_view::npos) {
        const std::string name(line.substr(i + 1, close - i - 1));
        // Only a single digit 1 to 9 is kept for FillCaptures, so {0} or {10} is looked up as a
        // variable name instead.
        if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') {
          out.append(line.substr(i, close - i + 1));  // a capture, filled in per command
          i = close + 1;
          continue;
        }
        // Names are compared in lower case on both sides, because set stores its names lowered, so
        // {Foo} and {foo} are the same variable.
        auto it = vars.find(LowerAscii(name));
        // An unknown name fails the whole line rather than leaving the braces in, so a misspelt
        // name is reported at load time, not during the run.
        if (it == vars.end()) {
          error = "unknown placeholder {" + name + "}";
          return false;
        }
        out += it->second;
        i = close + 1;
        continue;
      }
    }
    out += line[i++];
  }
  return true;
}

// Case is ignored: "MIC", "Mic" and "mic" all give Side::Mic.
std::optional<Side> ParseSide(std::string_view w) {
  if (EqualsNoCase(w, "mic")) return Side::Mic;
  if (EqualsNoCase(w, "spk")) return Side::Spk;
  return std::nullopt;
}

// Only rejects values below zero; each caller checks its own upper bound where it has one.
std::optional<long long> NonNegative(std::string_view w) {
  auto v = ParseInteger(w);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

// A pattern given as the words before the trailing numbers: one quoted word keeps its
// spaces exactly, several bare words are joined by single spaces.
std::string JoinPattern(const std::vector<std::string>& w, size_t from, size_t to) {
  // Example: words get, call, 500 with from 0 and to 2 give "get call"; the 500 is left for the
  // caller to read as a number.
  std::string p;
  for (size_t i = from; i < to; ++i) {
    if (i > from) p += ' ';
    p += w[i];
  }
  return p;
}

// The keyword is the first word in lower case and rest is everything after it, trimmed. On failure
// error is set and the Step may already be partly filled, but ParseScenario then drops it.
bool ParseLine(const std::string& line, Step& s, std::string& error) {
  const std::string_view trimmed = Trim(line);
  const size_t sp = trimmed.find_first_of(" \t");
  const std::string keyword = LowerAscii(trimmed.substr(0, sp));
  const std::string_view rest = sp == std::string_view::npos ? std::string_view() : Trim(trimmed.substr(sp + 1));

  // Lines whose rest is free text are read before splitting into words.
  if (keyword == "send") {
    // The whole rest is unquoted as one text, so spaces inside a quoted text are kept; an empty
    // text is refused.
    auto text = Unquote(rest);
    if (!text || text->empty()) { error = "send needs a text"; return false; }
    s.op = Op::Send;
    s.text = *text;
    return true;
  }
  if (keyword == "send-foreign") {
    auto text = Unquote(rest);
    if (!text || text->empty()) { error = "send-foreign needs a text"; return false; }
    s.op = Op::SendForeign;
    s.text = *text;
    return true;
  }
  // Blanks anywhere are removed before pairing, so "41 42" and "4 142" both give the bytes 0x41
  // and 0x42. An empty rest yields an empty text, which Play sends as a message with no data.
  if (keyword == "send-hex") {
    s.op = Op::SendHex;
    std::string digits;
    for (char c : rest)
      if (c != ' ' && c != '\t') digits += c;
    if (digits.size() % 2 != 0) { error = "send-hex needs pairs of hex digits"; return false; }
    for (size_t i = 0; i < digits.size(); i += 2) {
      // Each pair is read as a hexadecimal number by putting 0x in front; a pair that is not hex
      // fails the line.
      auto v = ParseInteger("0x" + digits.substr(i, 2));
      if (!v) { error = "send-hex needs pairs of hex digits"; return false; }
      s.text += static_cast<char>(*v);
    }
    return true;
  }
  if (keyword == "send-repeat") {
    const size_t sp2 = rest.find_first_of(" \t");
    auto n = NonNegative(rest.substr(0, sp2));
    auto text = sp2 == std::string_view::npos ? std::nullopt : Unquote(rest.substr(sp2 + 1));
    // 64 << 20 is 67,108,864 bytes; zero and longer lengths are refused, as is a missing or empty
    // text after the length.
    if (!n || *n == 0 || *n > (64 << 20) || !text || text->empty()) {
      error = "send-repeat needs a length (1 byte to 64 MB) and a text";
      return false;
    }
    s.op = Op::SendRepeat;
    s.a = *n;
    s.text = *text;
    return true;
  }
  if (keyword == "answer") {
    const size_t eq = rest.find(" = ");
    // "PATTERN =" with nothing after it is the only form allowed without " = "; it makes an answer
    // that takes the command and sends no reply.
    const bool emptyReply = eq == std::string_view::npos && rest.size() >= 2 && rest.substr(rest.size() - 2) == " =";
    if (eq == std::string_view::npos && !emptyReply) { error = "answer needs PATTERN = REPLY"; return false; }
    auto pattern = Unquote(rest.substr(0, emptyReply ? rest.size() - 2 : eq));
    if (!pattern || pattern->empty()) { error = "answer needs a pattern"; return false; }
    s.op = Op::Answer;
    s.text = *pattern;
    if (!emptyReply) {
      std::string_view replies = rest.substr(eq + 3);
      while (true) {
        // Replies are split on " || " and each one is unquoted separately, so `answer "get *" =
        // "OK {1}" || "DONE"` gives the pattern get * and two replies. Replies that unquote to
        // nothing are dropped.
        const size_t bar = replies.find(" || ");
        auto reply = Unquote(replies.substr(0, bar));
        if (!reply) { error = "bad quotes in a reply"; return false; }
        if (!reply->empty()) s.replies.push_back(*reply);
        if (bar == std::string_view::npos) break;
        replies = replies.substr(bar + 4);
      }
    }
    return true;
  }
  if (keyword == "pong") {
    auto text = Unquote(rest);
    if (!text || text->empty()) { error = "pong needs on, off or a reply text"; return false; }
    s.op = Op::Pong;
    s.text = *text;
    return true;
  }

  // Every remaining keyword takes a list of words, so unbalanced quotes fail any of them.
  auto words = SplitWords(rest);
  if (!words) { error = "unbalanced quotes"; return false; }
  const auto& w = *words;
  const size_t n = w.size();

  if (keyword == "attach") {
    if (n < 1 || n > 2) { error = "attach needs STATUS|none [DELAY_MS]"; return false; }
    s.op = Op::Attach;
    if (EqualsNoCase(w[0], "none")) {
      // -1 means none: Play stores it, and WindowProc then sends no Attach for a Discover. A
      // numeric status is capped at 0xFFFFFFFF so it fits the DWORD the Attach message carries.
      s.a = -1;
    } else {
      auto st = NonNegative(w[0]);
      if (!st || *st > 0xFFFFFFFFLL) { error = "bad attach status"; return false; }
      s.a = *st;
    }
    // Without a second word the delay stays 0, so Attach is queued to go out at once.
    if (n == 2) {
      auto d = NonNegative(w[1]);
      if (!d) { error = "bad attach delay"; return false; }
      s.b = *d;
    }
    return true;
  }
  if (keyword == "attach-now") {
    auto st = n == 1 ? NonNegative(w[0]) : std::nullopt;
    if (!st || *st > 0xFFFFFFFFLL) { error = "attach-now needs a STATUS"; return false; }
    s.op = Op::AttachNow;
    s.a = *st;
    return true;
  }
  if (keyword == "announce" || keyword == "mark" || keyword == "exit") {
    if (n != 0) { error = keyword + " takes no arguments"; return false; }
    s.op = keyword == "announce" ? Op::Announce : keyword == "mark" ? Op::Mark : Op::Exit;
    return true;
  }
  if (keyword == "unanswer" || keyword == "expect-command" || keyword == "expect-no-command") {
    // All words are joined into the pattern, so an unquoted pattern with several words needs no
    // quotes.
    if (n < 1) { error = keyword + " needs a pattern"; return false; }
    s.op = keyword == "unanswer" ? Op::Unanswer : keyword == "expect-command" ? Op::ExpectCommand : Op::ExpectNoCommand;
    s.text = JoinPattern(w, 0, n);
    return true;
  }
  if (keyword == "wait-command" || keyword == "expect-quiet") {
    // The last word is the time and everything before it is the pattern: "wait-command get call *
    // 2000" waits 2000 ms for "get call *". A single word fails, because there would be no
    // pattern.
    auto ms = n >= 2 ? NonNegative(w[n - 1]) : std::nullopt;
    if (!ms) { error = keyword + " needs PATTERN MS"; return false; }
    s.op = keyword == "wait-command" ? Op::WaitCommand : Op::ExpectQuiet;
    s.text = JoinPattern(w, 0, n - 1);
    s.a = *ms;
    return true;
  }
  if (keyword == "wait-file") {
    auto ms = n >= 2 ? NonNegative(w[n - 1]) : std::nullopt;
    if (!ms) { error = "wait-file needs PATH MS"; return false; }
    s.op = Op::WaitFile;
    s.text = JoinPattern(w, 0, n - 1);
    s.a = *ms;
    return true;
  }
  if (keyword == "expect-count") {
    // The last two words are MIN and MAX: "expect-count ping 1 3" passes for one to three pings
    // since the last mark. At least three words are needed so the pattern is not empty.
    auto lo = n >= 3 ? NonNegative(w[n - 2]) : std::nullopt;
    auto hi = n >= 3 ? NonNegative(w[n - 1]) : std::nullopt;
    if (!lo || !hi || *lo > *hi) { error = "expect-count needs PATTERN MIN MAX with MIN <= MAX"; return false; }
    s.op = Op::ExpectCount;
    s.text = JoinPattern(w, 0, n - 2);
    s.a = *lo;
    s.b = *hi;
    return true;
  }
  // These four take exactly one number with no upper bound; what it means (ms or a count) is
  // decided in Play.
  if (keyword == "sleep" || keyword == "wait-discover" || keyword == "refuse-commands" || keyword == "hang") {
    auto v = n == 1 ? NonNegative(w[0]) : std::nullopt;
    if (!v) { error = keyword + " needs one number"; return false; }
    s.op = keyword == "sleep" ? Op::Sleep : keyword == "wait-discover" ? Op::WaitDiscover
         : keyword == "refuse-commands" ? Op::RefuseCommands : Op::Hang;
    s.a = *v;
    return true;
  }
  if (keyword == "call-status") {
    // Only the words on and off are accepted; a is 1 or 0.
    const bool on = n == 1 && EqualsNoCase(w[0], "on");
    if (!on && !(n == 1 && EqualsNoCase(w[0], "off"))) { error = "call-status needs on or off"; return false; }
    s.op = Op::CallStatus;
    s.a = on ? 1 : 0;
    return true;
  }
  if (keyword == "wait-connected") {
    auto side = n == 2 ? ParseSide(w[0]) : std::nullopt;
    auto ms = n == 2 ? NonNegative(w[1]) : std::nullopt;
    if (!side || !ms) { error = "wait-connected needs mic|spk MS"; return false; }
    s.op = Op::WaitConnected;
    s.side = *side;
    s.a = *ms;
    return true;
  }
  if (keyword == "window") {
    const std::string what = n >= 1 ? LowerAscii(w[0]) : std::string();
    // show and move need four coordinates in the signed 16-bit range and a positive width and
    // height: "window show 0 0 800 600" is fine, "window move 10 10 10 50" fails.
    if (what == "show" || what == "move") {
      if (n != 5) { error = "window " + what + " needs LEFT TOP RIGHT BOTTOM"; return false; }
      for (size_t i = 1; i < 5; ++i) {
        auto v = ParseInteger(w[i]);
        if (!v || *v < -32768 || *v > 32767) { error = "window " + what + " needs LEFT TOP RIGHT BOTTOM"; return false; }
        s.rect[i - 1] = static_cast<int>(*v);
      }
      if (s.rect[2] <= s.rect[0] || s.rect[3] <= s.rect[1]) {
        error = "window " + what + " needs RIGHT > LEFT and BOTTOM > TOP";
        return false;
      }
      s.op = Op::Window;
      s.a = what == "show" ? WindowShow : WindowMove;
      return true;
    }
    // minimize, restore and close take no coordinates, so rect keeps its zeros.
    if (n == 1 && (what == "minimize" || what == "restore" || what == "close")) {
      s.op = Op::Window;
      s.a = what == "minimize" ? WindowMinimize : what == "restore" ? WindowRestore : WindowClose;
      return true;
    }
    error = "window needs show|move L T R B, minimize, restore or close";
    return false;
  }
  if (keyword == "children") {
    auto v = n == 1 ? NonNegative(w[0]) : std::nullopt;
    // Zero is allowed and starts no child.
    if (!v || *v > 8) { error = "children needs a count from 0 to 8"; return false; }
    s.op = Op::Children;
    s.a = *v;
    return true;
  }
  if (keyword == "audio") {
    // "audio segment 100,200" gives the sizes 100 and 200; "audio segment frame" leaves sizes
    // empty, which Play hands to the audio side as it is.
    if (n >= 1 && EqualsNoCase(w[0], "segment")) {
      s.op = Op::AudioSegment;
      if (n == 2 && EqualsNoCase(w[1], "frame")) return true;
      if (n != 2) { error = "audio segment needs N[,N...] or frame"; return false; }
      std::string_view list = w[1];
      while (!list.empty()) {
        const size_t comma = list.find(',');
        auto v = NonNegative(list.substr(0, comma));
        if (!v || *v == 0 || *v > 65536) { error = "segment sizes are 1 to 65536 bytes"; return false; }
        s.sizes.push_back(static_cast<size_t>(*v));
        if (comma == std::string_view::npos) break;
        list = list.substr(comma + 1);
      }
      if (s.sizes.empty()) { error = "audio segment needs sizes"; return false; }
      return true;
    }
    if (n == 2 && EqualsNoCase(w[0], "jitter")) {
      auto v = NonNegative(w[1]);
      if (!v) { error = "audio jitter needs MS"; return false; }
      s.op = Op::AudioJitter;
      s.a = *v;
      return true;
    }
    // Every other audio step starts with the side and its action, so at least two words are
    // needed.
    auto side = n >= 2 ? ParseSide(w[0]) : std::nullopt;
    if (!side) { error = "audio needs mic|spk, segment or jitter"; return false; }
    s.side = *side;
    const std::string what = LowerAscii(w[1]);
    if (what == "tone" && n == 4) {
      auto f = ParseInteger(w[2]);
      auto amp = ParseInteger(w[3]);
      // The frequency must be above zero and below half of kSampleRate, and the amplitude fits a
      // non-negative 16-bit sample.
      if (!f || *f <= 0 || *f >= kSampleRate / 2 || !amp || *amp < 0 || *amp > 32767) {
        error = "audio tone needs a frequency below 8000 Hz and an amplitude 0..32767";
        return false;
      }
      s.op = Op::AudioTone;
      s.x = static_cast<double>(*f);
      s.y = static_cast<double>(*amp);
      return true;
    }
    if (what == "wav" && n == 3) { s.op = Op::AudioWav; s.text = w[2]; return true; }
    if (what == "silence" && n == 2) { s.op = Op::AudioSilence; return true; }
    if ((what == "on" || what == "off") && n == 2) { s.op = Op::AudioEnable; s.a = what == "on"; return true; }
    // delay takes exactly MS; drop takes MS and an optional reset, and b becomes 1 only when reset
    // was given.
    if ((what == "delay" && n == 3) || (what == "drop" && (n == 3 || n == 4))) {
      auto v = NonNegative(w[2]);
      if (!v) { error = "audio " + what + " needs MS"; return false; }
      if (n == 4 && !EqualsNoCase(w[3], "reset")) { error = "audio drop takes MS [reset]"; return false; }
      s.op = what == "delay" ? Op::AudioDelay : Op::AudioDrop;
      s.a = *v;
      s.b = n == 4;
      return true;
    }
    error = "unknown audio step";
    return false;
  }
  error = "unknown step '" + keyword + "'";
  return false;
}

}  // namespace


std::optional<Scenario> ParseScenario(std::string_view text, std::string& error) {
  Scenario sc;
  std::map<std::string, std::string> vars;
  int lineNo = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors' UTF-8 mark
  while (!text.empty()) {
    ++lineNo;
    const size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    // A last line with no newline is still read; after it the remaining text is empty and the loop
    // ends.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const std::string_view t = Trim(raw);
    if (t.empty() || t[0] == '#') continue;
    std::string line, why;
    // Variables are expanded before a set line is recognised, so a set value can use earlier
    // variables and is fixed when set; a later set changes only the lines after it.
    if (!ExpandVariables(t, vars, line, why)) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return std::nullopt;
    }
    // The name is the first word, lowered; the value is the rest, unquoted. Setting the same name
    // again replaces its value.
    if (StartsWithNoCase(line, "set ") || StartsWithNoCase(line, "set\t")) {
      const std::string_view r = Trim(std::string_view(line).substr(4));
      const size_t sp = r.find_first_of(" \t");
      if (r.empty() || sp == std::string_view::npos) {
        error = "line " + std::to_string(lineNo) + ": set needs NAME VALUE";
        return std::nullopt;
      }
      auto value = Unquote(r.substr(sp + 1));
      if (!value) {
        error = "line " + std::to_string(lineNo) + ": bad quotes";
        return std::nullopt;
      }
      vars[LowerAscii(r.substr(0, sp))] = *value;
      continue;
    }
    Step s;
    s.line = lineNo;
    if (!ParseLine(line, s, why)) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return std::nullopt;
    }
    sc.steps.push_back(std::move(s));
  }
  return sc;
}

// Only {1} to {9} with a single digit are replaced; a number beyond the captures gives nothing.
// Example with captures "12" and "x": "id {1} {3}" becomes "id 12 ".
std::string FillCaptures(std::string_view reply, const std::vector<std::string>& captures) {
  std::string out;
  for (size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] == '{' && i + 2 < reply.size() && reply[i + 1] >= '1' && reply[i + 1] <= '9' && reply[i + 2] == '}') {
      const size_t k = static_cast<size_t>(reply[i + 1] - '1');
      if (k < captures.size()) out += captures[k];
      i += 2;
      continue;
    }
    out += reply[i];
  }
  return out;
}

// Needs exactly four words with CALL and STATUS in place, in any case: "CALL 12 STATUS RINGING"
// gives id 12 and word RINGING.
std::optional<CallStatusNotice> ParseCallStatus(std::string_view text) {
  auto w = SplitWords(Trim(text));
  if (!w || w->size() != 4 || !EqualsNoCase((*w)[0], "CALL") || !EqualsNoCase((*w)[2], "STATUS")) return std::nullopt;
  return CallStatusNotice{(*w)[1], (*w)[3]};
}

// Only these six status words end a call; any other status, or a text that is not a CALL STATUS
// notice, gives nothing.
std::optional<std::string> EndedCallId(std::string_view text) {
  auto notice = ParseCallStatus(text);
  if (!notice) return std::nullopt;
  for (const char* word : {"FINISHED", "FAILED", "MISSED", "REFUSED", "BUSY", "CANCELLED"})
    if (EqualsNoCase(notice->word, word)) return notice->callId;
  return std::nullopt;
}

// Exactly four words, in any case: "GET CALL 7 STATUS" gives "7".
std::optional<std::string> StatusQueryCallId(std::string_view command) {
  auto w = SplitWords(Trim(command));
  if (!w || w->size() != 4 || !EqualsNoCase((*w)[0], "get") || !EqualsNoCase((*w)[1], "call") ||
      !EqualsNoCase((*w)[3], "status"))
    return std::nullopt;
  return (*w)[2];
}

// Each pattern has two stars, so caps holds the call id in caps[0] and the port text in caps[1].
std::optional<Redirection> ParseRedirection(std::string_view command) {
  std::vector<std::string> caps;
  Redirection r;
  if (GlobMatch("alter call * set_capture_mic port=\"*\"", command, &caps)) {
    r.side = Side::Mic;
  } else if (GlobMatch("alter call * set_output soundcard=\"default\", port=\"*\"", command, &caps)) {
    r.side = Side::Spk;
  } else {
    return std::nullopt;
  }
  r.callId = caps[0];
  // An empty id or one holding a blank or a quote is refused, so the text is not taken as a
  // redirection at all.
  if (r.callId.empty() || r.callId.find_first_of(" \t\"") != std::string::npos) return std::nullopt;
  auto port = ParseInteger(caps[1]);
  // The port must be all digits and between 1 and 65535, so "+80" and "0" are both refused.
  if (!port || *port < 1 || *port > 65535 || caps[1].find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  r.port = static_cast<int>(*port);
  return r;
}

}  // namespace sim
