module ZIF
  class Runtime
    # JSON and XML documents as plain values (the natives of FFI::Misc). Every failure,
    # from a missing file to malformed text, answers nil.
    module Parsing
      def parse_json(jsonstr)
        @ffi_misc.parse_json(jsonstr)
      end

      def parse_json_file(fname)
        @ffi_misc.parse_json_file(fname)
      end

      # The XML tree: Hashes with :type (:element, :content, :pi), :name, :children,
      # :attributes and :data. Stripping drops whitespace-only text and trims the rest.
      def parse_xml(xmlstr, stripcontent = true)
        @ffi_misc.parse_xml(xmlstr, stripcontent)
      end

      def parse_xml_file(fname, stripcontent = true)
        @ffi_misc.parse_xml_file(fname, stripcontent)
      end
    end
  end
end
