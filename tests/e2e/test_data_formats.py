"""JSON and XML documents read into script values by $zif.parse_json, parse_json_file,
parse_xml and parse_xml_file, as a game sees them: the values, their key order, and nil
for every document that cannot be read (including ones built to exhaust the parser)."""

import unittest

from qzv import run_game
from script_cases import case_results, cases_game, err, ok

# Data files of the game, for the *_file forms.
FILES = {
    "data/doc.json": '{"name": "level 1", "tiles": [1, 2, 3]}',
    "data/broken.json": '{"name": ',
    "data/doc.xml": '<?xml version="1.0"?>\n<map w="2">\n  <tile id="7"/>\n</map>\n',
}

JSON_CASES = [
    # Values of every kind, numbers as Integers when whole.
    ("json_array", '$zif.parse_json(\'[1, 2.5, "s", null, true, false]\')', ok('[1, 2.5, "s", nil, true, false]')),
    ("json_whole_float", '[$zif.parse_json("1.0"), $zif.parse_json("1e3"), $zif.parse_json("-0.0")]', ok("[1, 1000, 0]")),
    ("json_object_string_keys", '$zif.parse_json(\'{"a": {"b": [null]}}\')', ok('{"a"=>{"b"=>[nil]}}')),
    ("json_key_order_last_value", '$zif.parse_json(\'{"b": 1, "a": 2, "b": 3}\').to_a', ok('[["b", 3], ["a", 2]]')),
    ("json_empty_containers", '$zif.parse_json(\'[{}, [], ""]\')', ok('[{}, [], ""]')),
    ("json_unicode_escape", '$zif.parse_json(\'"caf\\\\u00e9"\') == "caf\\u00e9"', ok("true")),
    ("json_text_after_value_ignored", '$zif.parse_json("[1] and more")', ok("[1]")),
    # Whole numbers a double cannot hold exactly stay Floats; nothing overflows.
    ("json_exact_integer_limit", '$zif.parse_json("[9007199254740991, -9007199254740991]")',
     ok("[9007199254740991, -9007199254740991]")),
    ("json_beyond_exact_integers", '$zif.parse_json("[9007199254740992, 9007199254740993, 123456789012345678901234567890, '
     '-1e300]").map(&:class)', ok("[Float, Float, Float, Float]")),
    ("json_huge_exponent", '$zif.parse_json("1e400").infinite?', ok("1")),
    # Every failure is nil.
    ("json_malformed", '["", "nope", "{\\"a\\":", "[1,", "{1: 2}", "[01x]"].map { |t| $zif.parse_json(t) }',
     ok("[nil, nil, nil, nil, nil, nil]")),
    ("json_too_deep", '$zif.parse_json("[" * 100_000 + "]" * 100_000)', ok("nil")),
    ("json_deep_within_limit", 'v = $zif.parse_json("[" * 500 + "]" * 500); d = 0; (d += 1; v = v[0]) while v; d',
     ok("500")),
    ("json_not_a_string", "$zif.parse_json(nil)", err("TypeError", "nil cannot be converted to String")),
    # Files through the game's file system.
    ("json_file", '$zif.parse_json_file("data/doc.json")', ok('{"name"=>"level 1", "tiles"=>[1, 2, 3]}')),
    ("json_file_missing_broken_outside",
     '["data/none.json", "data/broken.json", "../doc.json", "/etc/hostname"].map { |f| $zif.parse_json_file(f) }',
     ok("[nil, nil, nil, nil]")),
]


def element(name, children="[]", attributes=None):
    text = f'{{:type=>:element, :name=>{name}, :children=>{children}'
    return text + (f", :attributes=>{attributes}}}" if attributes else "}")


XML_CASES = [
    ("xml_root_and_element", '$zif.parse_xml("<a> \\n </a>")', ok(element("nil", "[" + element('"a"') + "]"))),
    ("xml_whitespace_kept_without_strip", '$zif.parse_xml("<a> \\n </a>", false)[:children][0][:children]',
     ok('[{:type=>:content, :data=>" \\n "}]')),
    ("xml_text_stripped", '$zif.parse_xml("<a>  hi  </a>")[:children][0][:children]',
     ok('[{:type=>:content, :data=>"hi"}]')),
    ("xml_between_tags_without_strip", '$zif.parse_xml("<a>\\n <b/>\\n</a>", false)[:children][0][:children]'
     ".map { |n| n[:type] }", ok("[:content, :element, :content]")),
    ("xml_attributes_last_key", '$zif.parse_xml(\'<a x="1" y="two"/>\')[:children][0]',
     ok(element('"a"', attributes='{"x"=>"1", "y"=>"two"}'))),
    ("xml_empty_attribute_kept", '$zif.parse_xml(\'<a empty=""/>\')[:children][0][:attributes]', ok('{"empty"=>""}')),
    ("xml_instruction_first_child", '$zif.parse_xml("<?go fast ?><a/>")[:children]',
     ok('[{:type=>:pi, :name=>"go", :data=>"fast "}, ' + element('"a"') + "]")),
    ("xml_empty_instruction_kept", '$zif.parse_xml("<a><?stop?></a>")[:children][0][:children]',
     ok('[{:type=>:pi, :name=>"stop", :data=>""}]')),
    ("xml_references_comments_cdata", '$zif.parse_xml("<a>&lt;&#65;&amp;<!-- c -->x<![CDATA[<b>]]></a>")'
     "[:children][0][:children]", ok('[{:type=>:content, :data=>"<A&x<b>"}]')),
    ("xml_nested_order", '$zif.parse_xml("<r><a>1</a>t<b/></r>")[:children][0][:children].map { |n| n[:name] || n[:data] }',
     ok('["a", "t", "b"]')),
    # Every failure is nil.
    ("xml_malformed", '["", "<a>", "<a></b>", "<a/>junk", "<a x=1/>", "<a>&nope;</a>", "text"]'
     ".map { |t| $zif.parse_xml(t) }", ok("[nil, nil, nil, nil, nil, nil, nil]")),
    # No document may make the parser expand text or nest without bound.
    ("xml_entity_declarations_refused",
     '$zif.parse_xml("<!DOCTYPE a [<!ENTITY e \\"x\\">]><a>&e;</a>")', ok("nil")),
    ("xml_entity_expansion_refused",
     '$zif.parse_xml("<!DOCTYPE l [<!ENTITY a \\"aaaaaaaaaa\\"><!ENTITY b \\"&a;&a;&a;&a;&a;&a;&a;&a;\\">]><l>&b;</l>")',
     ok("nil")),
    ("xml_too_deep", '$zif.parse_xml("<a>" * 100_000 + "</a>" * 100_000)', ok("nil")),
    ("xml_deep_within_limit", 'n = $zif.parse_xml("<a>" * 1000 + "</a>" * 1000); d = 0; (d += 1; n = n[:children][0]) while n; d',
     ok("1001")),
    ("xml_name_too_long", '$zif.parse_xml("<" + "n" * 9000 + "/>")', ok("nil")),
    ("xml_not_a_string", "$zif.parse_xml(5)", err("TypeError", "Integer cannot be converted to String")),
    ("xml_file", '$zif.parse_xml_file("data/doc.xml")[:children][0]',
     ok(element('"map"', "[" + element('"tile"', attributes='{"id"=>"7"}') + "]", '{"w"=>"2"}'))),
    ("xml_file_missing_or_outside", '["data/none.xml", "data/doc.json", "../doc.xml"].map { |f| $zif.parse_xml_file(f) }',
     ok("[nil, nil, nil]")),
]


class DataFormats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cases = JSON_CASES + XML_CASES
        files = dict(FILES, **{"app/main.rb": cases_game([(label, expr) for label, expr, _ in cases])})
        cls.result, ws = run_game(files, timeout=60)
        ws.cleanup()
        cls.answers = case_results(cls.result.stdout)

    def check(self, cases):
        for label, expr, expected in cases:
            with self.subTest(case=label, expr=expr):
                self.assertEqual(self.answers.get(label), expected)

    def test_engine_exits_cleanly(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr[-3000:])

    def test_json_documents_become_values(self):
        self.check(JSON_CASES)

    def test_xml_documents_become_trees(self):
        self.check(XML_CASES)


if __name__ == "__main__":
    unittest.main()
