// Finding the line of a JSON value for timeline messages (TimelineLines.h).

#include "TimelineLines.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

namespace BE::timeline
{
namespace
{

// The line of the last character the parser consumed. The parser reads
// one character past a number, so the line of the last character (not the
// line after it) is the value's line even when a newline follows.
struct LineState
{
    // The line of the character at the current position. It rises once a newline has been stepped
    // past.
    int mLine = 1;
    int mLineOfLast = 1;
};

// Lets sax_parse read the text as a plain character range while LineState follows the line number.
// Copies of the iterator share one LineState through the pointer.
class LineCountingIterator
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    LineCountingIterator(const char* inPosition, LineState* inState)
        : mPosition(inPosition)
        , mState(inState)
    {
    }

    reference operator*() const { return *mPosition; }
    LineCountingIterator& operator++()
    {
        // The line is recorded before stepping. For the text "1\n", stepping past '1' leaves
        // mLineOfLast at 1, and stepping past '\n' leaves mLineOfLast at 1 and mLine at 2.
        mState->mLineOfLast = mState->mLine;
        if (*mPosition == '\n')
            ++mState->mLine;
        ++mPosition;
        return *this;
    }
    LineCountingIterator operator++(int)
    {
        LineCountingIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const LineCountingIterator& inLeft, const LineCountingIterator& inRight)
    {
        // Only positions are compared; the shared state does not take part.
        return inLeft.mPosition == inRight.mPosition;
    }

private:
    const char* mPosition;
    LineState* mState;
};

// Follows the path of every value and stops at the wanted one.
class PointerFinder : public nlohmann::json_sax<nlohmann::json>
{
public:
    // Keeps references to the target and to the state, so both must outlive the parse.
    // FindLineOfValue keeps them as locals around the call.
    PointerFinder(const std::string& inTarget, const LineState& inState)
        : mTarget(inTarget)
        , mState(inState)
    {
    }

    // Stays empty when the parse never reaches the target path.
    std::optional<int> mFound;

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(false); }
    bool start_array(std::size_t) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& inKey) override
    {
        // A key only comes after start_object, so a frame exists. The key names the next value's
        // path.
        mFrames.back().mKey = inKey;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        // Returning false stops the parse, leaving mFound as it was.
        return false;
    }

private:
    struct Frame
    {
        std::string mPath;
        bool mArray = false;
        std::size_t mIndex = 0;
        std::string mKey;
    };

    // Builds the path of the value about to be reported. The root is the empty path. In an array
    // each call uses up one index, so it must run once per element: under "/a" the elements become
    // "/a/0", "/a/1" and so on.
    std::string CurrentPath()
    {
        if (mFrames.empty())
            return "";
        Frame& frame = mFrames.back();
        if (frame.mArray)
            return ChildPath(frame.mPath, frame.mIndex++);
        return ChildPath(frame.mPath, frame.mKey);
    }

    // False (stop) once the wanted value has been reached.
    bool Value()
    {
        if (CurrentPath() != mTarget)
            return true;
        mFound = mState.mLineOfLast;
        return false;
    }

    bool Open(bool inArray)
    {
        // A container at the target gives the line of its opening bracket, the last character
        // consumed. Otherwise a frame is pushed so that its children get paths below it.
        std::string path = CurrentPath();
        if (path == mTarget)
        {
            mFound = mState.mLineOfLast;
            return false;
        }
        mFrames.push_back({std::move(path), inArray, 0, {}});
        return true;
    }

    bool Close()
    {
        mFrames.pop_back();
        return true;
    }

    const std::string& mTarget;
    const LineState& mState;
    std::vector<Frame> mFrames;
};

} // namespace

std::string ChildPath(const std::string& inPath, std::string_view inKey)
{
    // Escapes the key for use in a pointer: '~' becomes "~0" and '/' becomes "~1". For example,
    // the key "a/b" under "/x" gives "/x/a~1b".
    std::string path = inPath + "/";
    for (const char c : inKey)
    {
        if (c == '~')
            path += "~0";
        else if (c == '/')
            path += "~1";
        else
            path += c;
    }
    return path;
}

std::string ChildPath(const std::string& inPath, std::size_t inIndex)
{
    return inPath + "/" + std::to_string(inIndex);
}

std::optional<int> FindLineOfValue(std::string_view inText, const std::string& inPointer)
{
    LineState state;
    PointerFinder finder(inPointer, state);
    const LineCountingIterator first(inText.data(), &state);
    const LineCountingIterator last(inText.data() + inText.size(), &state);
    nlohmann::json::sax_parse(first, last, &finder);
    // Empty when the pointer was not found, or when the text was malformed before reaching it.
    return finder.mFound;
}

namespace
{

// "FILE:LINE:COLUMN: malformed JSON: REASON", the place being the byte at
// inOffset (counted from zero).
std::string DescribeMalformed(std::string_view inText, std::size_t inOffset,
                              const std::string& inFileName, const std::string& inReason)
{
    int line = 1;
    int column = 1;
    for (std::size_t i = 0; i < inOffset && i < inText.size(); ++i)
    {
        if (inText[i] == '\n')
        {
            ++line;
            column = 1;
        }
        else
            ++column;
    }
    return inFileName + ":" + std::to_string(line) + ":" + std::to_string(column) +
           ": malformed JSON: " + inReason;
}

} // namespace

std::optional<nlohmann::json> ParseJsonText(std::string_view inText, const std::string& inFileName,
                                            std::string& outError)
{
    try
    {
        // Returns the parsed value, or nullopt with outError set.
        return nlohmann::json::parse(inText);
    }
    catch (const nlohmann::json::parse_error& error)
    {
        std::string reason = error.what();
        // Cuts the message at the first ": " after "column". When "column" is absent, the search
        // starts at npos and fails, so the message is kept whole.
        if (const std::size_t at = reason.find(": ", reason.find("column"));
            at != std::string::npos)
            reason = reason.substr(at + 2);
        // The parser counts the byte it stopped at from one.
        outError =
            DescribeMalformed(inText, error.byte > 0 ? error.byte - 1 : 0, inFileName, reason);
    }
    catch (const nlohmann::json::exception& error)
    {
        // A number beyond a double's range: the parser names the number,
        // which places it.
        std::string reason = error.what();
        // Drops everything up to and including the first "] ", keeping the rest of the message.
        if (const std::size_t at = reason.find("] "); at != std::string::npos)
            reason = reason.substr(at + 2);
        std::size_t offset = 0;
        if (const std::size_t open = reason.find('\''); open != std::string::npos)
        {
            // The token lies between the first and last quote in the message. If it does not occur
            // in the text, find returns npos and min clamps the offset to the end.
            const std::string token = reason.substr(open + 1, reason.rfind('\'') - open - 1);
            offset = std::min(inText.find(token), inText.size());
        }
        outError = DescribeMalformed(inText, offset, inFileName, reason);
    }
    return std::nullopt;
}

} // namespace BE::timeline
