// What an XML-reading class sees of a document: the open element record and
// the handler interface the reader calls at each element's start and end.
// Light on purpose: classes that read XML include this, not the reader.
#pragma once

#include <cstdint>

class CXmlReader;
struct XmlElement;

// Receives elements from a CXmlReader. Both answers are ignored by the
// reader; a handler cannot stop a parse. Derived classes are destroyed
// through their own type (the interface has no virtual destructor).
class CXmlHandler {
 public:
  // The element's attributes are complete; its text is still empty.
  virtual int32_t OnElementStart(CXmlReader* reader, XmlElement* element) = 0;
  // The element's text is complete; its children have ended.
  virtual int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) = 0;

 protected:
  CXmlHandler() = default;
  ~CXmlHandler() = default;
  CXmlHandler(const CXmlHandler&) = default;
  CXmlHandler& operator=(const CXmlHandler&) = default;
};

// Callback form of a handler: isStart is 1 at the element's start, 0 at its
// end. The answer is ignored.
typedef int32_t (*XmlElementCallback)(CXmlReader* reader, XmlElement* element, int32_t isStart);

// One attribute: both texts are zero-terminated and live as long as the
// element. A handler may change the value in place without growing it.
struct XmlAttribute {
  char* name;
  char* value;
};

enum XmlHandlerKind : uint8_t { XML_HANDLER_OBJECT = 0, XML_HANDLER_CALLBACK = 1 };

// One open element. It exists from its start to its end only; handlers must
// not keep the pointer (or any of its texts) past OnElementEnd.
struct XmlElement {
  char* name;           // as the parser reports it, zero-terminated
  uint32_t textLength;  // bytes of character data collected so far
  char* text;           // not zero-terminated; null until text arrives
  XmlHandlerKind handlerKind;
  CXmlHandler* handlerObject;         // used when handlerKind is XML_HANDLER_OBJECT
  XmlElementCallback handlerCallback; // used when handlerKind is XML_HANDLER_CALLBACK
  XmlElement* parent;                 // null for the root
  uint32_t attributeCount;
  XmlAttribute* attributes;  // in document order

  // The value of the first attribute whose name equals `attrName` ignoring
  // ASCII case, or null.
  const char* FindAttribute(const char* attrName) const;
};
