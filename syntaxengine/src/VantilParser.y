/* The Vantil grammar: an LALR(1) parser whose stack holds at most 200 states. */
%define api.pure full
%define api.prefix {vantil}
%define api.location.type {int}
%define parse.error simple
%locations
%parse-param {void* scanner} {kel::syntaxengine::CompileState* state}
%lex-param {void* scanner}

%code requires {
#include "CompileState.h"
}

%code {
#include <memory>

#include "syntaxengine/SyntaxNames.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 200
#define YYLLOC_DEFAULT(Current, Rhs, N) ((Current) = (N) ? YYRHSLOC(Rhs, 1) : YYRHSLOC(Rhs, 0))

int vantillex(VANTILSTYPE* value, int* line, void* scanner);

namespace {

using namespace kel::syntaxengine;

void vantilerror(int* line, void* scanner, CompileState* state, const char* text) { state->plainMessage(text); }

template <class T>
std::unique_ptr<T> own(T* p) { return std::unique_ptr<T>(p); }

SyntaxNode* binary(CompileState* state, int code, SyntaxNode* left, SyntaxNode* right, int line) {
    auto node = state->node(SyntaxKind::Operator, line);
    node->code = code;
    node->operands.push_back(own(left));
    node->operands.push_back(own(right));
    return state->bound(std::move(node)).release();
}

SyntaxNode* unary(CompileState* state, int code, SyntaxNode* operand, int line) {
    auto node = state->node(SyntaxKind::Operator, line);
    node->code = code;
    node->operands.push_back(own(operand));
    return state->bound(std::move(node)).release();
}

SyntaxNode* literal(CompileState* state, kel::syntaxengine::ScalarValue value, int line) {
    auto node = state->node(SyntaxKind::Literal, line);
    node->value = ScalarValue::allocate(std::move(value));
    // Runs read literals in place, on any thread: the text is made now, while one thread owns it.
    node->value->toText();
    node->mayCall = false;
    return node.release();
}

SyntaxNode* statement(CompileState* state, SyntaxKind kind, SyntaxNode* operand, int line) {
    auto node = state->node(kind, line);
    if (operand != nullptr) node->operands.push_back(own(operand));
    return node.release();
}

// A block's statements become its head node; an empty block gives none.
std::unique_ptr<SyntaxNode> block(StatementList* list) {
    auto owned = own(list);
    return std::move(owned->head);
}

SyntaxNode* segment(CompileState* state, Token* name, kel::syntaxengine::NodeList* indexes, int line) {
    auto node = state->node(SyntaxKind::Segment, line);
    if (name != nullptr) {
        node->text = std::move(name->text);
        node->hasText = true;
        delete name;
    }
    auto owned = own(indexes);
    node->operands = std::move(*owned);
    return node.release();
}

// Links the segments after the first one through next.
void chain(SyntaxNode* first, kel::syntaxengine::NodeList* rest) {
    auto owned = own(rest);
    SyntaxNode* tail = first;
    for (auto& next : *owned) {
        tail->next = std::move(next);
        tail = tail->next.get();
    }
}

}  // namespace
}

%union {
    kel::syntaxengine::SyntaxNode* node;
    kel::syntaxengine::Token* token;
    kel::syntaxengine::NodeList* list;
    kel::syntaxengine::StatementList* statements;
    kel::syntaxengine::NameList* names;
    kel::syntaxengine::ClauseList* clauses;
    kel::syntaxengine::AttributeList* attributes;
    kel::syntaxengine::ConditionalParts* conditional;
    kel::syntaxengine::SubelementSpec* spec;
    int code;
}

%destructor { delete $$; } <node> <token> <list> <statements> <names> <clauses> <attributes> <conditional> <spec>

%token <token> NAME SPECIAL INTEGER REAL STRING
%token PUBLIC PRIVATE IF ELSIF ELSE WHILE REPEAT NOTIFY EXCEPTION JUMP RETURN IN GRID
%token ANDAND OROR SHL SHR EQ NE LE GE BADCHAR

%left OROR
%left ANDAND
%precedence IN
%left '|'
%left '^'
%left '&'
%left EQ NE
%left '<' '>' LE GE
%left SHL SHR
%left '+' '-'
%left '*' '/' '%'
%precedence UNARY

%type <node> statement field repeat while conditional grid expression operand reference literal count
%type <node> field_size gridfield
%type <list> arguments argument_list qualifiers expression_list gridfields segments
%type <statements> statements
%type <names> parameters parameter_list
%type <clauses> clauses_opt clauses
%type <node> clause
%type <code> clause_operator
%type <attributes> attributes_opt attributes
%type <conditional> if_parts
%type <spec> field_spec
%type <token> field_name

%%

compilation
    : %empty
    | definitions
    | '{' reference '}' { state->addReference(own($2)); }
    ;

definitions
    : definition
    | definitions definition
    ;

definition
    : NAME '(' parameters ')' '{' statements '}' { auto name = own($1); state->addDefinition(*name, @1, $3, $6); }
    ;

parameters
    : %empty { $$ = new NameList; }
    | parameter_list { $$ = $1; }
    ;

parameter_list
    : NAME { $$ = new NameList; $$->names.push_back(std::move($1->text)); delete $1; }
    | parameter_list ',' NAME { $$ = $1; $$->names.push_back(std::move($3->text)); delete $3; }
    ;

statements
    : %empty { $$ = new StatementList; }
    | statements statement { $$ = $1; $$->append(own($2)); }
    ;

statement
    : field ';' { $$ = $1; }
    | PUBLIC ':' { $$ = state->node(SyntaxKind::Public, @1).release(); }
    | PRIVATE ':' { $$ = state->node(SyntaxKind::Private, @1).release(); }
    | repeat { $$ = $1; }
    | while { $$ = $1; }
    | conditional { $$ = $1; }
    | grid { $$ = $1; }
    | reference '=' expression ';' {
          auto node = state->node(SyntaxKind::Assign, @1);
          node->operands.push_back(own($1));
          node->operands.push_back(own($3));
          $$ = node.release();
      }
    | SPECIAL '=' expression ';' {
          auto node = state->node(SyntaxKind::AssignSpecial, @1);
          auto special = state->node(SyntaxKind::Special, @1);
          special->text = std::move($1->text);
          special->hasText = true;
          delete $1;
          node->operands.push_back(std::move(special));
          node->operands.push_back(own($3));
          $$ = node.release();
      }
    | NOTIFY expression ';' { $$ = statement(state, SyntaxKind::Notify, $2, @1); }
    | JUMP ';' { $$ = statement(state, SyntaxKind::Jump, nullptr, @1); }
    | JUMP expression ';' { $$ = statement(state, SyntaxKind::Jump, $2, @1); }
    | RETURN ';' { $$ = statement(state, SyntaxKind::Return, nullptr, @1); }
    | RETURN expression ';' { $$ = statement(state, SyntaxKind::Return, $2, @1); }
    | EXCEPTION ';' { $$ = statement(state, SyntaxKind::Exception, nullptr, @1); }
    | EXCEPTION expression ';' { $$ = statement(state, SyntaxKind::Exception, $2, @1); }
    | error ';' { state->message(@2, "bad statement"); $$ = nullptr; }
    ;

field
    : field_name field_size field_spec {
          auto spec = own($3);
          const int reader = readerId(spec->typeName);
          auto node = state->node(reader >= 0 ? SyntaxKind::ReaderField : SyntaxKind::ElementField,
                                  @1);
          node->code = reader >= 0 ? reader : 0;
          if ($1 != nullptr) {
              node->text = std::move($1->text);
              node->hasText = true;
              delete $1;
          }
          node->extra = own($2);
          node->enforce = !spec->clauses.empty() && spec->clauses.front()->enforce;
          node->spec = std::move(spec);
          $$ = node.release();
      }
    ;

field_name
    : NAME { $$ = $1; }
    | '-' { $$ = nullptr; }
    ;

field_size
    : %empty { $$ = nullptr; }
    | ':' expression { $$ = $2; }
    ;

field_spec
    : NAME '(' arguments ')' clauses_opt attributes_opt {
          $$ = new SubelementSpec;
          $$->typeName = std::move($1->text);
          delete $1;
          $$->arguments = std::move(*$3);
          delete $3;
          $$->clauses = std::move($5->clauses);
          if ($$->clauses.size() > 0 && $5->enforce) $$->clauses.front()->enforce = true;
          delete $5;
          $$->attributes = std::move($6->attributes);
          delete $6;
      }
    | NAME '(' arguments ')' '@' NAME '(' arguments ')' clauses_opt attributes_opt {
          $$ = new SubelementSpec;
          $$->typeName = std::move($1->text);
          delete $1;
          $$->arguments = std::move(*$3);
          delete $3;
          $$->hasFilter = true;
          $$->filterName = std::move($6->text);
          delete $6;
          $$->filterArguments = std::move(*$8);
          delete $8;
          $$->clauses = std::move($10->clauses);
          if ($$->clauses.size() > 0 && $10->enforce) $$->clauses.front()->enforce = true;
          delete $10;
          $$->attributes = std::move($11->attributes);
          delete $11;
      }
    ;

clauses_opt
    : %empty { $$ = new ClauseList; }
    | clauses { $$ = $1; }
    | clauses '!' { $$ = $1; $$->enforce = true; }
    ;

clauses
    : clause { $$ = new ClauseList; $$->clauses.push_back(own($1)); }
    | clauses ',' clause { $$ = $1; $$->clauses.push_back(own($3)); }
    ;

clause
    : clause_operator expression {
          auto node = state->node(SyntaxKind::Clause, @2);
          node->code = $1;
          node->operands.push_back(own($2));
          $$ = node.release();
      }
    ;

clause_operator
    : '+' { $$ = OpAdd; } | '-' { $$ = OpSubtract; } | '*' { $$ = OpMultiply; } | '/' { $$ = OpDivide; }
    | '%' { $$ = OpRemainder; } | '&' { $$ = OpAnd; } | '|' { $$ = OpOr; } | '^' { $$ = OpXor; }
    | ANDAND { $$ = OpLogicalAnd; } | OROR { $$ = OpLogicalOr; } | SHL { $$ = OpShiftLeft; }
    | SHR { $$ = OpShiftRight; } | '<' { $$ = OpLess; } | '>' { $$ = OpGreater; } | EQ { $$ = OpEqual; }
    | NE { $$ = OpNotEqual; } | LE { $$ = OpLessEqual; } | GE { $$ = OpGreaterEqual; }
    ;

attributes_opt
    : %empty { $$ = new AttributeList; }
    | '{' attributes '}' { $$ = $2; }
    ;

attributes
    : NAME '=' expression ';' {
          $$ = new AttributeList;
          $$->attributes.emplace_back(std::move($1->text), own($3));
          delete $1;
      }
    | attributes NAME '=' expression ';' {
          $$ = $1;
          $$->attributes.emplace_back(std::move($2->text), own($4));
          delete $2;
      }
    ;

repeat
    : REPEAT '=' count '{' statements '}' {
          auto body = block($5);
          if (!body) {
              state->message(@1, "empty REPEAT loop");
              delete $3;
              $$ = nullptr;
          } else {
              auto node = state->node(SyntaxKind::Repeat, @1);
              node->codeExpression = own($3);
              node->operands.push_back(std::move(body));
              $$ = node.release();
          }
      }
    | REPEAT NAME '=' count '{' statements '}' {
          auto body = block($6);
          auto variable = own($2);
          if (!body) {
              state->message(@1, "empty REPEAT loop");
              delete $4;
              $$ = nullptr;
          } else {
              auto node = state->node(SyntaxKind::Repeat, @1);
              node->codeExpression = own($4);
              node->codeExpression->text = std::move(variable->text);
              node->codeExpression->hasText = true;
              node->operands.push_back(std::move(body));
              $$ = node.release();
          }
      }
    ;

count
    : '*' { $$ = literal(state, ScalarValue(0), @1); }
    | expression { $$ = $1; }
    ;

while
    : WHILE expression '{' statements '}' {
          auto condition = own($2);
          auto body = block($4);
          if (!body) {
              state->message(@1, "empty WHILE loop");
              $$ = nullptr;
          } else {
              auto node = state->node(SyntaxKind::While, @1);
              node->operands.push_back(std::move(condition));
              node->operands.push_back(std::move(body));
              $$ = node.release();
          }
      }
    ;

conditional
    : if_parts {
          auto parts = own($1);
          if (parts->dropped) {
              $$ = nullptr;
          } else {
              auto node = state->node(SyntaxKind::Conditional, @1);
              node->operands = std::move(parts->operands);
              $$ = node.release();
          }
      }
    | if_parts ELSE '{' statements '}' {
          auto parts = own($1);
          auto body = block($4);
          if (!body) state->message(@2, "empty ELSE conditional block");
          if (parts->dropped || !body) {
              $$ = nullptr;
          } else {
              auto node = state->node(SyntaxKind::Conditional, @1);
              node->operands = std::move(parts->operands);
              node->operands.push_back(std::move(body));
              $$ = node.release();
          }
      }
    ;

if_parts
    : IF expression '{' statements '}' {
          $$ = new ConditionalParts;
          auto body = block($4);
          if (!body) {
              state->message(@1, "empty IF conditional block");
              $$->dropped = true;
          }
          $$->operands.push_back(own($2));
          $$->operands.push_back(std::move(body));
      }
    | if_parts ELSIF expression '{' statements '}' {
          $$ = $1;
          auto body = block($5);
          if (!body) {
              state->message(@2, "empty ELSIF conditional block");
              $$->dropped = true;
          }
          $$->operands.push_back(own($3));
          $$->operands.push_back(std::move(body));
      }
    ;

grid
    : NAME GRID '(' expression ',' expression ')' '{' gridfields '}' {
          auto node = state->node(SyntaxKind::Grid, @1);
          node->text = std::move($1->text);
          node->hasText = true;
          delete $1;
          node->codeExpression = own($4);
          node->extra = own($6);
          node->operands = std::move(*$9);
          delete $9;
          $$ = node.release();
      }
    ;

gridfields
    : gridfield { $$ = new NodeList; $$->push_back(own($1)); }
    | gridfields gridfield { $$ = $1; $$->push_back(own($2)); }
    ;

gridfield
    : field ';' { $$ = $1; }
    ;

expression
    : operand { $$ = $1; }
    | operand ':' expression {
          $$ = $1;
          $$->extra = own($3);
          auto bounded = state->bound(own($$));
          $$ = bounded.release();
      }
    ;

operand
    : '(' operand ')' { $$ = $2; }
    | '[' expression_list ']' {
          auto node = state->node(SyntaxKind::ArrayLiteral, @1);
          node->operands = std::move(*$2);
          delete $2;
          $$ = state->bound(std::move(node)).release();
      }
    | reference { $$ = $1; }
    | SPECIAL {
          auto node = state->node(SyntaxKind::Special, @1);
          node->text = std::move($1->text);
          node->hasText = true;
          node->mayCall = false;
          delete $1;
          $$ = node.release();
      }
    | literal { $$ = $1; }
    | '-' operand %prec UNARY { $$ = unary(state, OpNegate, $2, @1); }
    | '~' operand %prec UNARY { $$ = unary(state, OpComplement, $2, @1); }
    | '!' operand %prec UNARY { $$ = unary(state, OpNot, $2, @1); }
    | operand OROR operand { $$ = binary(state, OpLogicalOr, $1, $3, @2); }
    | operand ANDAND operand { $$ = binary(state, OpLogicalAnd, $1, $3, @2); }
    | operand IN reference { $$ = binary(state, OpIn, $1, $3, @2); }
    | operand '|' operand { $$ = binary(state, OpOr, $1, $3, @2); }
    | operand '^' operand { $$ = binary(state, OpXor, $1, $3, @2); }
    | operand '&' operand { $$ = binary(state, OpAnd, $1, $3, @2); }
    | operand EQ operand { $$ = binary(state, OpEqual, $1, $3, @2); }
    | operand NE operand { $$ = binary(state, OpNotEqual, $1, $3, @2); }
    | operand '<' operand { $$ = binary(state, OpLess, $1, $3, @2); }
    | operand '>' operand { $$ = binary(state, OpGreater, $1, $3, @2); }
    | operand LE operand { $$ = binary(state, OpLessEqual, $1, $3, @2); }
    | operand GE operand { $$ = binary(state, OpGreaterEqual, $1, $3, @2); }
    | operand SHL operand { $$ = binary(state, OpShiftLeft, $1, $3, @2); }
    | operand SHR operand { $$ = binary(state, OpShiftRight, $1, $3, @2); }
    | operand '+' operand { $$ = binary(state, OpAdd, $1, $3, @2); }
    | operand '-' operand { $$ = binary(state, OpSubtract, $1, $3, @2); }
    | operand '*' operand { $$ = binary(state, OpMultiply, $1, $3, @2); }
    | operand '/' operand { $$ = binary(state, OpDivide, $1, $3, @2); }
    | operand '%' operand { $$ = binary(state, OpRemainder, $1, $3, @2); }
    | NAME '(' arguments ')' {
          const int id = builtinId($1->text);
          auto node = state->node(id >= 0 ? SyntaxKind::BuiltinCall : SyntaxKind::Call, @1);
          node->code = id >= 0 ? id : 0;
          node->text = std::move($1->text);
          node->hasText = true;
          delete $1;
          node->operands = std::move(*$3);
          delete $3;
          $$ = state->bound(std::move(node)).release();
      }
    ;

arguments
    : %empty { $$ = new NodeList; }
    | argument_list { $$ = $1; }
    ;

argument_list
    : expression { $$ = new NodeList; $$->push_back(own($1)); }
    | argument_list ',' expression { $$ = $1; $$->push_back(own($3)); }
    ;

expression_list
    : expression { $$ = new NodeList; $$->push_back(own($1)); }
    | expression_list ',' expression { $$ = $1; $$->push_back(own($3)); }
    ;

literal
    : INTEGER { $$ = literal(state, ScalarValue::fromRaw($1->integer), @1); delete $1; }
    | REAL { $$ = literal(state, ScalarValue($1->real), @1); delete $1; }
    | STRING { $$ = literal(state, ScalarValue(std::string_view($1->text)), @1); delete $1; }
    ;

reference
    : NAME qualifiers segments {
          auto node = state->node(SyntaxKind::Reference, @1);
          std::unique_ptr<SyntaxNode> first(segment(state, $1, $2, @1));
          chain(first.get(), $3);
          node->operands.push_back(std::move(first));
          $$ = state->bound(std::move(node)).release();
      }
    | '.' NAME qualifiers segments {
          auto node = state->node(SyntaxKind::Reference, @1);
          std::unique_ptr<SyntaxNode> root(segment(state, nullptr, new NodeList, @1));
          std::unique_ptr<SyntaxNode> first(segment(state, $2, $3, @2));
          chain(first.get(), $4);
          root->next = std::move(first);
          node->operands.push_back(std::move(root));
          $$ = state->bound(std::move(node)).release();
      }
    ;

qualifiers
    : %empty { $$ = new NodeList; }
    | qualifiers '[' expression ']' { $$ = $1; $$->push_back(own($3)); }
    ;

segments
    : %empty { $$ = new NodeList; }
    | segments '.' NAME qualifiers { $$ = $1; $$->push_back(own(segment(state, $3, $4, @3))); }
    ;

%%
