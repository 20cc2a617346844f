#pragma once
// How a download continues the bytes it holds, shared by every client that resumes one (a
// session's download task, NetKit's operation). What a download holds is its body as decoded,
// while a range names bytes of the body as sent: a coded body's decoded offset is no offset into
// its coding. So a resume asks for the body without a content coding (URLBodyDecoder::
// kResumeCodings) and takes a part only when it is not coded; a coded part is refused, never
// spliced onto decoded bytes.
//
// A range is asked for only under a strong validator of the answer the download began with,
// carried as "If-Range": its entity tag, or its modification date when it gave no entity tag. A
// weak tag ("W/...") says that the content is equivalent, not that the bytes are the same, and
// never goes in "If-Range": an answer whose tag is weak, or that gives no validator, offers no
// range, and its download starts again from the first byte.

#include "platform/net/NSHTTPURLResponse.h"
#include "platform/net/NSURLRequest.h"

#include <string>

class URLResume {
public:
    static bool isWeakEntityTag(const std::string& entityTag);

    // The "If-Range" value a resume of a download that began with an answer of these validators
    // carries ("" for none given); "" when it offers no range.
    static std::string rangeCondition(const std::string& entityTag, const std::string& lastModified);
    static std::string rangeCondition(const NSHTTPURLResponse& firstAnswer);

    // Asks for the bytes from `offset` on ("Range"), of the resource the condition names
    // ("If-Range"), without a content coding ("Accept-Encoding"). False, asking nothing, when the
    // condition offers no range (none, or a weak tag): the download starts again.
    static bool askForTheRest(NSMutableURLRequest& request, long long offset, const std::string& condition);

    // Why an answer to a resume asked under `condition` (rangeCondition) cannot continue the
    // decoded bytes held ("" when it can, or when it is no part: a whole body starts again). A
    // part must be of the resource the download began with: it repeats the strong validator the
    // resume asked under (the entity tag; the modification date when the resume asked under
    // one), since a server that ignores "If-Range" answers a changed resource with a part of it
    // too; and it is not in a content coding. A range the server cannot satisfy (416) is no
    // continuation either.
    static std::string partRefusal(const NSHTTPURLResponse& answer, const std::string& condition);
};
